#pragma once
// The guide-overlay model: one instance is kept by the data utilities for
// the run. The guide pictures and their once-per-version record come with
// the shell's guide overlays.
// (A shell class; it sits with the core services, which create it.)
#include "kit/foundation/object.h"

class KSViewGuidePageControlModel : public kit::Object {};
