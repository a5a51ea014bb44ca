#include "tests/windows/checks.h"

int Play(const Args&) {
    return 2;
}
int PlayWithDialog(const Args&) {
    return 2;
}
int Record(const Args&) {
    return 2;
}
