// orbserve's log: the password is masked wherever the server's HTTP code
// would find it, and nothing else changes.
#include "server.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerLog, MasksEveryPasswordTheServerWouldRead)
{
    const struct {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/index.php?do=teleorb&login=7&pass=0123abcd&chn=3", "/index.php?do=teleorb&login=7&pass=********&chn=3"},
        {"/index.php?pass=x&pass=y", "/index.php?pass=********&pass=********"},
        {"/index.php?do=teleorb&pa%73s=0123abcd", "/index.php?do=teleorb&pass=********"},
        {"/index.php?do=teleorb&=pass=0123abcd", "/index.php?do=teleorb&pass=********"},
        {"/index.php?do=teleorb& pass =0123abcd", "/index.php?do=teleorb& pass=********"},
        {"/index.php??pass=0123abcd", "/index.php??pass=********"},
        {"/index.php?do=teleorb&pass", "/index.php?do=teleorb&pass=********"},
        // Not the password: kept as sent.
        {"/index.php?do=teleorb&login=pass&passes=1&tvc=ABCD", "/index.php?do=teleorb&login=pass&passes=1&tvc=ABCD"},
        {"/pass=1", "/pass=1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskedTarget(c.target), c.logged) << c.target;
}

}  // namespace
