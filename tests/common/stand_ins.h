// Stand-in IOP module images registered by name, as the system's group loaders load them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/iop.h"

inline void loadStandIns(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string image(IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC);
    image += name;
    image.resize(image.size() + 64, '\0');
    int result = 0;
    ASSERT_GE(loadModuleImage(image.data(), static_cast<int>(image.size()), 0, nullptr, &result), 0) << name;
  }
}
