#include "common/cuListObjects.h"
