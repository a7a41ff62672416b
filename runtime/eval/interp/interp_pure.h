// (The inline steps once declared here live in form_inline_steps.h; this
// name stays for the files that still include it.)
#pragma once
#include "runtime/eval/interp/form_inline_steps.h"
