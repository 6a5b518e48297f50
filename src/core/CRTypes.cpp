#include "core/CRTypes.h"
