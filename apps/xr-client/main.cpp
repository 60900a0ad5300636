#include <cstdio>

int main(int, char**)
{
    std::fprintf(stderr, "xr-client: started\n");
    std::fprintf(stderr, "xr-client: nothing to show yet, exiting\n");
    return 0;
}
