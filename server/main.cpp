#include "server/service.h"

int main() { return run_standalone(); }
