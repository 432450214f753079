#include "pcx.h"
