// The recording check as a Linux program, over the platform's graph: it makes the
// reference the Windows recording of the same packets is compared with.
#include "tests/windows/checks.h"

int main(int argc, char** argv) {
    return Record(Args(argv + 1, argv + argc));
}
