#include "CommonOperation.h"
#include "TextFunctions.h"
