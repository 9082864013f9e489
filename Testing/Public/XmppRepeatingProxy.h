// A relay between XMPP clients and a server on 127.0.0.1 that, while repeating is on, hands
// each client every stanza the server sends it twice in a row: a proxy that repeats the stream.
// Plain c2s only. Each accepted client gets its own connection to the server.
#pragma once

#include "ScriptedSocketServer.h"

#include <atomic>
#include <string>

class FXmppRepeatingProxy
{
public:
	FXmppRepeatingProxy(std::string InServerAddress, int InServerPort);
	~FXmppRepeatingProxy() = default;

	FXmppRepeatingProxy(const FXmppRepeatingProxy&) = delete;
	FXmppRepeatingProxy& operator=(const FXmppRepeatingProxy&) = delete;

	int GetPort() const { return Relay.GetPort(); }
	// Whether the stanzas completed from now on go to the clients twice.
	void SetRepeating(bool bOn) { bRepeating.store(bOn); }
	// Stanzas sent twice so far, over every client.
	int GetRepeatedStanzas() const { return RepeatedStanzas.load(); }

	// Cuts the server's bytes into what lies between stanzas and whole top-level elements of the
	// stream (a stream header starts depth afresh). Feed hands each piece to Emit as soon as it
	// is complete, with true for a stanza.
	class FStanzaSplitter
	{
	public:
		template <typename EmitType>
		void Feed(const char* Data, size_t Size, EmitType&& Emit);

	private:
		void EndTag(std::string& Between, std::string& Done, bool& bStanzaDone);

		int Depth = 0;
		bool bInTag = false;
		char Quote = 0;
		bool bInStanza = false;
		std::string Tag;
		std::string Stanza;
	};

private:
	void Serve(int ClientSocket, const std::atomic<bool>& Stopping);

	std::string ServerAddress;
	int ServerPort;
	std::atomic<bool> bRepeating{false};
	std::atomic<int> RepeatedStanzas{0};
	FScriptedSocketServer Relay;
};

template <typename EmitType>
void FXmppRepeatingProxy::FStanzaSplitter::Feed(const char* Data, size_t Size, EmitType&& Emit)
{
	std::string Between;
	for (size_t Index = 0; Index < Size; ++Index)
	{
		const char Char = Data[Index];
		if (!bInTag)
		{
			if (Char == '<')
			{
				bInTag = true;
				Tag.assign(1, Char);
			}
			else
			{
				(bInStanza ? Stanza : Between) += Char;
			}
			continue;
		}
		Tag += Char;
		if (Quote != 0)
		{
			Quote = Char == Quote ? 0 : Quote;
		}
		else if (Char == '"' || Char == '\'')
		{
			Quote = Char;
		}
		else if (Char == '>')
		{
			bInTag = false;
			std::string Done;
			bool bStanzaDone = false;
			const bool bStarts = !bInStanza;
			EndTag(Between, Done, bStanzaDone);
			if (bStarts && bInStanza && !Between.empty())
			{
				Emit(Between, false);
				Between.clear();
			}
			if (bStanzaDone)
			{
				if (!Between.empty())
				{
					Emit(Between, false);
					Between.clear();
				}
				Emit(Done, true);
			}
		}
	}
	if (!Between.empty())
	{
		Emit(Between, false);
	}
}
