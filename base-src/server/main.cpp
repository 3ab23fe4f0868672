#include "server/service.h"

int main() { return plumora::server::run_standalone(); }
