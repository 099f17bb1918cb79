// The standard headers nearly every engine source reaches, compiled once
// per library in the fuzz tree: parsing them was most of each compile
// there. The gcc trees go without, so they still show a missing include.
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
