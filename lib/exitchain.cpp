#include "exitchain.h"
