/* Stand-ins for the OpenGL check tool: each prints one kind of output that the check
   tells apart, chosen by TOOL_OUTPUT when it is built. */
#include <stdio.h>

int main(void)
{
#if TOOL_OUTPUT == 1 /* incompatible, inside a long report */
    int i;
    for (i = 0; i < 40; ++i) printf("probe %02d: pixel formats, contexts and extensions were looked at\n", i);
    printf("*** This system is incompatible, return code 7\n");
    for (i = 0; i < 40; ++i) printf("detail %02d: what the probe found wanting, line by line\n", i);
    printf("EXIT: 0\n");
#elif TOOL_OUTPUT == 2 /* another verdict line, without an exit line */
    printf("checking\n*** This system is compatible\n");
#elif TOOL_OUTPUT == 3 /* no verdict, a clean exit line */
    printf("checking\nEXIT: 0\n");
#elif TOOL_OUTPUT == 4 /* no verdict, another exit line */
    printf("checking\nEXIT: 3\n");
    return 3;
#elif TOOL_OUTPUT == 5 /* incompatible, short report */
    printf("*** This system is incompatible, return code 12\n");
#endif
    /* TOOL_OUTPUT 0: nothing at all */
    return 0;
}
