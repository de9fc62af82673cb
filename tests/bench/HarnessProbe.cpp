// Rows through the bench harness for the summary test: a case that meets its goal and one
// that misses it, by construction (a short wait against a long one), and one row recorded
// directly, without a goal, whose fields hold characters a results line cannot carry.
#include "Harness.h"

#include <windows.h>

int main()
{
    const auto shortWait = [] { ::Sleep(1); };
    const auto longWait = [] { ::Sleep(40); };
    tovrel::bench::RunCases("probe", "a peer",
                            {
                                {"fast", 1 << 20, shortWait, longWait, 2.0},
                                {"slow", 1 << 20, longWait, shortWait, 2.0},
                            },
                            3);
    tovrel::bench::RecordResult("tab\there|pipe", "peer <&>\r\n", 0.5, 0);
    return 0;
}
