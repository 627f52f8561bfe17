/*
 * Turns two class names into an application and its delegate, joins them and lets the host run
 * them; a name that doesn't fit ends in a message and status 1.
 */
#include "kit/app/application_main.h"

#include <cstdio>

#include "kit/app/application.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/app_locale.h"

namespace kit {

int ApplicationMain(WindowHost& host, const std::optional<std::string>& principalClassName,
                    const std::string& delegateClassName, const Value& launchOptions) {
  auto& registry = ClassRegistry::shared();
  std::shared_ptr<Application> application = Application::sharedApplication();
  if (principalClassName) {
    // The cast of a null pointer is null, so an unknown name and a class of the wrong kind both
    // end in the check below.
    application = std::dynamic_pointer_cast<Application>(registry.make(*principalClassName));
    if (!application) {
      std::fprintf(stderr, "%s is not an application class\n", principalClassName->c_str());
      return 1;
    }
  }
  auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(registry.make(delegateClassName));
  if (!delegate) {
    std::fprintf(stderr, "%s is not an application delegate class\n", delegateClassName.c_str());
    return 1;
  }
  // Set before the host runs, since the launch is announced only to a delegate already there.
  application->setDelegate(delegate);
  useApplicationLocale();
  return host.run(*application, launchOptions);
}

}  // namespace kit
