// The IOP module images the loader stage stores in its own data.
#pragma once

#include "start/module_images.h"

ModuleImage findPowerOffImage();
ModuleImage findFakehostImage();
