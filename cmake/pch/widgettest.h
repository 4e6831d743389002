// The widget test programs: GoogleTest and the widget headers. Qt Test stays
// out: its macros name each test's own folder.
#include "widgets.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
