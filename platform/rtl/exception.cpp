#include "exception.h"
