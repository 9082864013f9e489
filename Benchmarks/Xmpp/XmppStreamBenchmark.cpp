// The XMPP stream guard's cost: a stream of chat messages and presences parsed through the
// module's XML_Parse on a guarded connection thread, against expat's own XML_Parse on the same
// bytes in the same chunks. Both parse with empty handlers, so the difference is the scan.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchmarkSummary.h"
#include "ExpatFunctions.h"
#include "XmppStreamGuard.h"

using namespace KovoBench;

namespace
{
// libstrophe reads the socket in chunks of this size.
constexpr size_t ChunkSize = 4096;

const std::string& Stream()
{
	static const std::string Text = []
	{
		std::string Out = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
						  "from='kovo.test' id='bench' version='1.0'>";
		for (int Index = 0; Index < 20000; ++Index)
		{
			const std::string From = "friend" + std::to_string(Index % 50) + "@kovo.test/V2:Game:Platform:0123456789ABCDEF";
			if (Index % 4 == 0)
			{
				Out += "<presence from='" + From + "'><show>away</show><status>{\"Status\":\"In a match\",\"bIsPlaying\":true}</status>"
					   "<delay xmlns='urn:xmpp:delay' stamp='2026-12-31T12:00:00Z'/></presence>";
			}
			else
			{
				Out += "<message from='" + From + "' to='me@kovo.test/V2:Game:Platform:FEDCBA9876543210' type='chat' id='m" + std::to_string(Index)
					+ "'><body>{\"type\":\"party.invite\",\"payload\":{\"partyId\":\"a1b2c3\",\"note\":\"1 &lt; 2\"},\"timestamp\":\"2026-12-31T12:00:00.000Z\"}</body></message>";
			}
		}
		return Out;
	}();
	return Text;
}

void ParseStream(benchmark::State& State, FExpatCreate Create, FExpatParse Parse)
{
	const std::string& Text = Stream();
	for (auto _ : State)
	{
		XML_Parser Parser = Create(nullptr, nullptr, ":");
		for (size_t At = 0; At < Text.size(); At += ChunkSize)
		{
			const size_t Length = std::min(ChunkSize, Text.size() - At);
			if (Parse(Parser, Text.data() + At, static_cast<int>(Length), 0) == XML_STATUS_ERROR)
			{
				State.SkipWithError("the stream did not parse");
				break;
			}
		}
		Expat().Free(Parser);
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}

void BM_Guarded(benchmark::State& State)
{
	FXmppStreamGuard Guard;
	ParseStream(State, &XML_ParserCreate_MM, &XML_Parse);
	if (Guard.IsRefused())
	{
		State.SkipWithError(Guard.GetDescription().c_str());
	}
}

void BM_Expat(benchmark::State& State)
{
	ParseStream(State, Expat().Create, Expat().Parse);
}

BENCHMARK(BM_Guarded)->Name("XmppStream/Guarded")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expat)->Name("XmppStream/Expat")->Unit(benchmark::kMillisecond);
} // namespace

int main(int Argc, char** Argv)
{
	if (!Expat().Parse || !Expat().Create || !Expat().Free)
	{
		Fail("expat's own functions were not found");
	}
	AddInfo("stream size", FormatBytes(static_cast<double>(Stream().size())));
	// The guard may add at most a quarter to expat's own time.
	AddSpeedComparison("parse a stream of 20,000 stanzas, guarded vs expat alone", "XmppStream/Guarded", "XmppStream/Expat", 0.8);
	return RunAndReport(Argc, Argv, "XmppStream");
}
