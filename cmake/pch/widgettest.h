// The widget test programs: GoogleTest, Qt Test and the widget headers.
#include "widgets.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QTest>
