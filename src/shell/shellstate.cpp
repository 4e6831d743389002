/*
 * Gives every caller the same ShellState, made on first use.
 */
#include "shell/shellstate.h"

ShellState& shellState()
{
    static ShellState state;
    return state;
}
