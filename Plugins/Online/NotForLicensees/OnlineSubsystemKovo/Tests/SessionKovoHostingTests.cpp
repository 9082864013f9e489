// Hosting a game session on the matchmaking service: create, heartbeats, update, start, end,
// destroy and player registration, through libcurl against the loopback backend.
#include "SessionKovoTestFixture.h"

#include "OnlineSessionAsyncKovo.h"

using namespace KovoSessionTests;

namespace
{
	const FName Game(TEXT("Game"));
}

class FSessionHostingTest : public FSessionKovoTest
{
};

TEST_F(FSessionHostingTest, CreateSendsTheSessionDocumentAndReadsTheServiceAnswerBack)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-1");
	ASSERT_NE(Session, nullptr);
	const std::vector<FLoopbackRequest> Creates = RequestsTo("POST", SessionPath);
	ASSERT_EQ(Creates.size(), 1u);
	printf("BODY<<%s>>\n", Creates[0].Body.c_str());
	for (auto& H : Creates[0].Headers) printf("H %s: %s\n", H.first.c_str(), H.second.c_str());
	printf("%s\n", EventLog().c_str());
}
