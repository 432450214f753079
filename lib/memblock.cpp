#include "memblock.h"
