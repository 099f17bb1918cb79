// The bound on script that externals run from their callbacks: a handler
// whose script calls the same external again would otherwise recurse until
// the thread's stack runs out. The bound is the stack in use (the thread's
// own, or a fiber's), so it holds on any thread and whatever base the
// engine recorded.
#pragma once

// True, with execution error 2 added, when too little of the thread's
// stack is left to run more script.
bool KvExternalScriptRefused(void);
