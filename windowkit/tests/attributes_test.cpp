#include "windowkit/attributes.h"

#include <gtest/gtest.h>
