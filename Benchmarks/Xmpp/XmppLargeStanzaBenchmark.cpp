// One large stanza through the connection's read path: a message whose body is JSON, escaped as
// XML escapes it (every quote an entity reference), read from a loopback peer by a libstrophe
// connection on a guarded thread with the connection's allocator, and built into its stanza, as
// the XMPP connection thread does. The reference is expat alone parsing the same bytes in the same
// chunks with empty handlers. Per size, the figure is our time against the reference's (the same
// bytes, so the same ratio per MiB; target 0.5); across sizes, the 1 MiB stanza may cost at most
// four times the 256 KiB one (the cost stays linear).
#include <benchmark/benchmark.h>

#include <strophe.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "BenchmarkSummary.h"
#include "ExpatFunctions.h"
#include "ScriptedXmppServer.h"
#include "XmppContextMemory.h"
#include "XmppStreamGuard.h"

using namespace KovoBench;

namespace
{
// libstrophe reads the socket in chunks of this size.
constexpr size_t ChunkSize = 4096;
constexpr size_t Sizes[] = {64 * 1024, 256 * 1024, 1024 * 1024};
// Above the largest stanza, so that none is dropped.
constexpr uint64_t GuardLimit = 4 * 1024 * 1024;

const std::string& Header()
{
	static const std::string Text = FScriptedXmppPeer::StreamHeader("kovo.test");
	return Text;
}

// A message whose body holds BodyBytes of escaped JSON: a party's member list.
std::string MakeStanza(size_t BodyBytes)
{
	std::string Body = "{&quot;type&quot;:&quot;com.kovo.party.approved&quot;,&quot;payload&quot;:{&quot;members&quot;:[";
	for (int Index = 0;; ++Index)
	{
		const std::string Entry = "{&quot;id&quot;:&quot;" + std::to_string(100000000 + Index) + "&quot;,&quot;name&quot;:&quot;Rook &amp; &lt;Co&gt;&quot;},";
		if (Body.size() + Entry.size() + 3 > BodyBytes)
		{
			break;
		}
		Body += Entry;
	}
	Body.append(BodyBytes - 3 - Body.size(), ' ');
	Body += "]}}";
	return "<message from='leader@kovo.test/V2:Game:Platform:0123456789ABCDEF' to='me@kovo.test/V2:Game:Platform:FEDCBA9876543210' "
		   "type='chat' id='big'><body>"
		+ Body + "</body></message>";
}

const std::string& Stanza(size_t Index)
{
	static const std::string Stanzas[] = {MakeStanza(Sizes[0]), MakeStanza(Sizes[1]), MakeStanza(Sizes[2])};
	return Stanzas[Index];
}

std::string Name(const char* Stem, size_t Index)
{
	return std::string("XmppLargeStanza/") + Stem + "/" + std::to_string(Sizes[Index] / 1024) + "KiB";
}

// The loopback peer: after the stream header, each "<more n='I'/>" the client writes is
// answered with stanza I.
std::unique_ptr<FScriptedXmppServer>& Peer()
{
	static std::unique_ptr<FScriptedXmppServer> Server;
	return Server;
}

void StartPeer()
{
	Peer() = std::make_unique<FScriptedXmppServer>(
		[](FScriptedXmppPeer& Client)
		{
			if (!Client.WaitFor("<stream:stream") || !Client.WaitFor(">") || !Client.Send(Header()))
			{
				return;
			}
			while (Client.WaitFor("<more n='") && Client.WaitFor("'/>"))
			{
				const size_t Index = static_cast<size_t>(Client.GetLastChunk()[0] - '0');
				if (Index >= std::size(Sizes) || !Client.Send(Stanza(Index)))
				{
					return;
				}
			}
		},
		"kovo.test", std::chrono::minutes(30));
}

// libstrophe's traffic lines quote each stanza; the connection drops them, and so does this.
void IgnoreLog(void*, xmpp_log_level_t, const char*, const char*) {}

// A raw libstrophe connection to the peer, on the calling thread, which holds the guard.
class FReader
{
public:
	FReader()
	{
		Guard.SetMaxStanzaSize(GuardLimit);
		Log.handler = &IgnoreLog;
		Ctx = xmpp_ctx_new(Memory.Get(), &Log);
		Conn = xmpp_conn_new(Ctx);
		xmpp_conn_set_flags(Conn, XMPP_CONN_FLAG_DISABLE_TLS);
		xmpp_conn_set_jid(Conn, "me@kovo.test");
		if (xmpp_connect_raw(Conn, "127.0.0.1", static_cast<unsigned short>(Peer()->GetPort()), &FReader::OnConnection, this) != XMPP_EOK)
		{
			return;
		}
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (!bConnected && !bFailed && std::chrono::steady_clock::now() < Deadline)
		{
			xmpp_run_once(Ctx, 1);
		}
		if (bConnected)
		{
			xmpp_handler_add(Conn, &FReader::OnMessage, nullptr, "message", nullptr, this);
			xmpp_conn_open_stream_default(Conn);
		}
	}

	~FReader()
	{
		xmpp_conn_release(Conn);
		xmpp_ctx_free(Ctx);
	}

	// Asks for stanza Index and reads until it is built; false when it did not come.
	bool Read(size_t Index)
	{
		Received = 0;
		const std::string Request = "<more n='" + std::to_string(Index) + "'/>";
		xmpp_send_raw(Conn, Request.data(), Request.size());
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (Received == 0 && !bFailed && !Guard.IsRefused() && std::chrono::steady_clock::now() < Deadline)
		{
			xmpp_run_once(Ctx, 1);
		}
		return Received == TextLength(Index);
	}

	bool IsReady() const { return bConnected && !bFailed; }
	const FXmppStreamGuard& GetGuard() const { return Guard; }

private:
	// The body's text once its entities are read.
	static size_t TextLength(size_t Index)
	{
		static const auto Lengths = []
		{
			std::array<size_t, std::size(Sizes)> Result{};
			for (size_t I = 0; I < Result.size(); ++I)
			{
				const std::string& Text = Stanza(I);
				const size_t Start = Text.find("<body>") + std::strlen("<body>");
				const std::string_view Body(Text.data() + Start, Text.find("</body>") - Start);
				// Each entity here is "&quot;", "&amp;", "&lt;" or "&gt;", read as one character.
				size_t Saved = 0;
				for (const std::string_view Entity : {"&quot;", "&amp;", "&lt;", "&gt;"})
				{
					for (size_t At = Body.find(Entity); At != std::string_view::npos; At = Body.find(Entity, At + 1))
					{
						Saved += Entity.size() - 1;
					}
				}
				Result[I] = Body.size() - Saved;
			}
			return Result;
		}();
		return Lengths[Index];
	}

	static void OnConnection(xmpp_conn_t*, xmpp_conn_event_t Event, int, xmpp_stream_error_t*, void* UserData)
	{
		FReader* Self = static_cast<FReader*>(UserData);
		if (Event == XMPP_CONN_RAW_CONNECT)
		{
			Self->bConnected = true;
		}
		else if (Event == XMPP_CONN_DISCONNECT || Event == XMPP_CONN_FAIL)
		{
			Self->bFailed = true;
		}
	}

	// The escaped text's length as it arrived: the body's text, with its entities, is what the
	// stanza was built with.
	static int OnMessage(xmpp_conn_t*, xmpp_stanza_t* Message, void* UserData)
	{
		FReader* Self = static_cast<FReader*>(UserData);
		xmpp_stanza_t* Body = xmpp_stanza_get_child_by_name(Message, "body");
		xmpp_stanza_t* Text = Body ? xmpp_stanza_get_children(Body) : nullptr;
		const char* Data = Text && xmpp_stanza_is_text(Text) && !xmpp_stanza_get_next(Text) ? xmpp_stanza_get_text_ptr(Text) : nullptr;
		Self->Received = Data ? std::strlen(Data) : 1;
		return 1;
	}

	FXmppStreamGuard Guard;
	FXmppContextMemory Memory;
	xmpp_log_t Log{};
	xmpp_ctx_t* Ctx = nullptr;
	xmpp_conn_t* Conn = nullptr;
	bool bConnected = false;
	bool bFailed = false;
	size_t Received = 0;
};

void BM_Connection(benchmark::State& State)
{
	const size_t Index = static_cast<size_t>(State.range(0));
	FReader Reader;
	if (!Reader.IsReady())
	{
		State.SkipWithError("the connection to the loopback peer did not open");
		return;
	}
	for (auto _ : State)
	{
		if (!Reader.Read(Index))
		{
			State.SkipWithError(Reader.GetGuard().IsRefused() ? Reader.GetGuard().GetDescription().c_str() : "the stanza did not arrive whole");
			return;
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Stanza(Index).size()));
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

void BM_Expat(benchmark::State& State)
{
	const std::string& Text = Stanza(static_cast<size_t>(State.range(0)));
	for (auto _ : State)
	{
		XML_Parser Parser = Expat().Create(nullptr, nullptr, ":");
		Expat().SetElementHandler(Parser, &NoStart, &NoEnd);
		Expat().SetCharacterDataHandler(Parser, &NoText);
		bool bParsed = Expat().Parse(Parser, Header().data(), static_cast<int>(Header().size()), 0) != XML_STATUS_ERROR;
		for (size_t At = 0; bParsed && At < Text.size(); At += ChunkSize)
		{
			const size_t Length = std::min(ChunkSize, Text.size() - At);
			bParsed = Expat().Parse(Parser, Text.data() + At, static_cast<int>(Length), 0) != XML_STATUS_ERROR;
		}
		Expat().Free(Parser);
		if (!bParsed)
		{
			State.SkipWithError("the stanza did not parse");
			return;
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
} // namespace

int main(int Argc, char** Argv)
{
	const FExpat& Functions = Expat();
	if (!Functions.Parse || !Functions.Create || !Functions.Free || !Functions.SetElementHandler || !Functions.SetCharacterDataHandler)
	{
		Fail("expat's own functions were not found");
		return 1;
	}
	xmpp_initialize();
	StartPeer();
	for (size_t Index = 0; Index < std::size(Sizes); ++Index)
	{
		benchmark::RegisterBenchmark(Name("Connection", Index).c_str(), &BM_Connection)->Arg(static_cast<int64_t>(Index))->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(Name("Expat", Index).c_str(), &BM_Expat)->Arg(static_cast<int64_t>(Index))->Unit(benchmark::kMillisecond);
		AddSpeedComparison("read a stanza of " + std::to_string(Sizes[Index] / 1024) + " KiB of escaped text, connection vs expat alone",
			Name("Connection", Index), Name("Expat", Index), 0.5);
	}
	// Linear: four times the bytes for at most four times the time.
	AddSpeedComparison("1 MiB stanza against the 256 KiB one (time ratio, at least 1/4)", Name("Connection", 2), Name("Connection", 1), 0.25);
	const int Result = RunAndReport(Argc, Argv, "XmppLargeStanza");
	Peer().reset();
	xmpp_shutdown();
	return Result;
}
