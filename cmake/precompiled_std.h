// The standard headers nearly every engine source reaches, compiled once
// per library in the sanitized trees CI builds: parsing them was most of
// each compile there. The optimised tree and the ccache-launched working
// trees go without, so they still show a missing include.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>
