// The check run's host in hand (see check/checkhost.h).
#include "check/checkhost.h"

namespace {

THeadlessCheckHost g_headlessHost;
TCheckHost* g_host = nullptr;

}  // namespace

TCheckHost& CheckHost() { return g_host ? *g_host : g_headlessHost; }

TCheckHostScope::TCheckHostScope(TCheckHost& host) : previous_(g_host) { g_host = &host; }
TCheckHostScope::~TCheckHostScope() { g_host = previous_; }
