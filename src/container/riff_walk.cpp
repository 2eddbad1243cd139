#include "ZVaviCore.h"

ZVStatus ZVaviCore::init() { return STATUS_ERROR; }
