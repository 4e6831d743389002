// The test programs without widgets: GoogleTest and Qt Core and Gui.
#include "common.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTemporaryDir>
