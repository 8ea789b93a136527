#include "framework/platform/resolver.h"

#include <atomic>

namespace Platform {

namespace {

std::atomic<ResolverRootSource> rootSource { nullptr };

} // namespace

void setResolverRootSource(ResolverRootSource source) { rootSource = source; }

bool isBelowRoot(const std::string &) { return false; }

} // namespace Platform
