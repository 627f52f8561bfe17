#include "kit/foundation/generation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kit::Generation;

TEST(Generation, ATicketIsCurrentUntilItsGenerationAdvances) {
  Generation session, list;
  const Generation::Ticket none;
  const auto mine = session.ticket();
  const auto joined = session.ticket() & list.ticket();
  EXPECT_TRUE(none.isCurrent());
  EXPECT_TRUE(mine.isCurrent());
  EXPECT_TRUE(joined.isCurrent());

  list.advance();  // a refresh: the list's requests go stale, the member's do not
  EXPECT_TRUE(mine.isCurrent());
  EXPECT_FALSE(joined.isCurrent());
  const auto afterRefresh = session.ticket() & list.ticket();
  EXPECT_TRUE(afterRefresh.isCurrent());

  session.advance();  // a logout: everything asked for the member goes stale
  EXPECT_FALSE(mine.isCurrent());
  EXPECT_FALSE(afterRefresh.isCurrent());
  EXPECT_TRUE(session.ticket().isCurrent());
  EXPECT_TRUE(none.isCurrent());
}

TEST(Generation, ATicketOfAGenerationThatIsGoneIsStale) {
  auto list = std::make_unique<Generation>();
  const auto ticket = list->ticket();
  list.reset();
  EXPECT_FALSE(ticket.isCurrent());
}

TEST(Generation, TheStaleErrorIsKnownByItsDomainOnly) {
  EXPECT_TRUE(kit::isStaleReply(kit::staleReplyError()));
  EXPECT_FALSE(kit::isStaleReply(std::nullopt));
  EXPECT_FALSE(kit::isStaleReply(kit::Error::make("NSURLErrorDomain", -999)));
}

}  // namespace
