#include "math3d.h"
