#pragma once
// The service settings the application reads from its bundle
// (KSConfiguration.plist): the application host, the host the reachability
// monitor watches, the App-Store build's bundle identifier and the sharing
// service's keys.
#include <string>

namespace KSAppConfiguration {

// The configuration's host unless this run was given another.
std::string serviceHost();
// Another host for this run (the program's option); empty: the configuration's.
void setServiceHost(std::string host);
// The service's static web host (scheme included: plain http only where the
// setting names it); another host for this run, or the run's service host
// when that was given, takes its place.
std::string staticWebHost();
void setStaticWebHost(std::string host);
std::string reachabilityHost();
std::string appStoreBundleIdentifier();
// The service's shop page: its path on the service host.
std::string shopPageAddress();
// Any other text setting by key; empty when missing or not a text.
std::string setting(const std::string& key);
// How long the launch waits for the version check before it goes on as if
// there were no newer version (KSLaunchVersionCheckSeconds; 5 when missing
// or not a positive number).
double launchVersionCheckSeconds();

}  // namespace KSAppConfiguration
