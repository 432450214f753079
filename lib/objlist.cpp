#include "objlist.h"
