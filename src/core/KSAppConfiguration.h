#pragma once
// The service settings the application reads from its bundle
// (KSConfiguration.plist): the application host, the host the reachability
// monitor watches and the App-Store build's bundle identifier.
#include <string>

namespace KSAppConfiguration {

std::string serviceHost();
std::string reachabilityHost();
std::string appStoreBundleIdentifier();

}  // namespace KSAppConfiguration
