/* The soak test's child process: writes one line and ends at once. */
#include <stdio.h>

int main(void)
{
    puts("soak child");
    return 7;
}
