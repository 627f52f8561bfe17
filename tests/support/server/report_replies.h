#pragma once
// Scripted evaluation reports: the newest report (API 17) and an earlier
// one (API 30) of the four assess types share one report object, and the
// effect-evaluation pages (API 29). The reports hold nulls, numbers and
// markup inside texts, as a server may write them.
#include <string>

#include "kit/foundation/value.h"
#include "server/fake_server.h"

namespace kstest::reports {

// A report object in the envelope's dataJson (API 17 and 30).
FakeReply report(kit::Value dataJson);

// "diabetes" or "hypertension": level 4, three factors (one with numbers,
// one with a null previous value), a comment of two sentences.
kit::Value diseaseReport(const std::string& type = "diabetes");
// "lifeInfo": score 72, four factors, the three ages with comments (one null).
kit::Value lifestyleReport();
// "baseInfo": two own and two family diseases, three risk factors, three
// foods, smoking and activity lines and a comment.
kit::Value personalReport();

// One row of an effect-evaluation page.
kit::Value effectRow(kit::Value effectId, kit::Value name);
// An API 29 page: {pageNum, content}; a null pageNum is left out.
FakeReply effectPage(kit::Value content, kit::Value pageNum = 1);

}  // namespace kstest::reports
