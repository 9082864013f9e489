// Checks on what the server sends, before libstrophe's parser builds anything of it.
//
// libstrophe feeds every byte it reads to expat (XML_Parse) and offers no hook of its own in
// between, so this module defines XML_Parse, XML_ParserCreate_MM, XML_ParserReset,
// XML_ParserFree, XML_SetElementHandler and XML_SetCharacterDataHandler itself: they hand over
// to expat's, and for parsers made on a thread that has an FXmppStreamGuard, XML_Parse first
// scans the bytes. A stream is refused, and nothing of it
// reaches expat any more, when it holds
//   - an element nested more than MaxStanzaDepth levels below the stream root: libstrophe
//     builds each stanza as a tree and walks it recursively, so unbounded nesting would
//     exhaust the thread's stack;
//   - a document type or entity declaration ("<!DOCTYPE", "<!ENTITY" and any other "<!"
//     that is not a comment or CDATA section): XMPP forbids them, and entity expansion can
//     keep the parser busy for ever.
// The guard also records expat's own errors with their position, and whether the server
// closed the stream root (a clean end of stream).
//
// What a stanza costs stays linear in its size:
//   - each stanza's events reach libstrophe only once the stanza has ended: one larger than the
//     limit (GetMaxStanzaSize) is dropped as soon as it is over, before libstrophe builds
//     anything of it, and noted with its sender and size (TakeDroppedStanzas). The stream goes on
//     with the next stanza;
//   - the text of an element reaches libstrophe in one piece: expat reports character data in
//     many (each entity reference is one), and libstrophe appends each to the text it holds,
//     which costs the square of the text's length. The handlers libstrophe sets are wrapped
//     (XML_SetElementHandler, XML_SetCharacterDataHandler) and the text gathered in between.
// Parsers of other threads pass through untouched.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class FXmppStreamGuard
{
public:
	// Levels of elements a stanza may hold below itself; deeper stanzas end the stream.
	static constexpr int32_t MaxStanzaDepth = 1000;
	// Bytes a stanza may have unless set otherwise; RFC 6120 has servers accept at least the
	// minimum, and the upper bound keeps a held stanza within what expat takes in one call.
	static constexpr uint64_t DefaultMaxStanzaSize = 1024 * 1024;
	static constexpr uint64_t MinMaxStanzaSize = 10000;
	static constexpr uint64_t MaxMaxStanzaSize = uint64_t(1) << 30;

	struct FDroppedStanza
	{
		// The stanza's "from" attribute as it was sent (cut to 3071 bytes); empty when it had none.
		std::string Sender;
		uint64_t Size = 0;
	};

	enum class EVerdict
	{
		// Nothing wrong so far.
		Fine,
		// expat found the XML malformed.
		Malformed,
		// Refused by the guard.
		TooDeep,
		Declaration,
	};

	// Watches the parsers made on the calling thread while it exists; one per thread.
	FXmppStreamGuard();
	~FXmppStreamGuard();
	FXmppStreamGuard(const FXmppStreamGuard&) = delete;
	FXmppStreamGuard& operator=(const FXmppStreamGuard&) = delete;

	// Forgets the verdict and the stream end: a new connection starts.
	void Clear();
	EVerdict GetVerdict() const { return Verdict; }
	bool IsRefused() const { return Verdict != EVerdict::Fine; }
	// What went wrong, for messages: "The server's XML is malformed: ... at line 1, column 12".
	const std::string& GetDescription() const { return Description; }
	// The server closed its stream root (sent </stream:stream>).
	bool HasStreamEnded() const { return bStreamEnded; }
	// Bytes handed to the watched parsers so far: when it moves, libstrophe has read something.
	uint64_t GetBytesOffered() const { return BytesOffered; }
	// Whether a parser made on this guard's thread is being watched: false means that expat's
	// entry points were not taken over (the module was loaded after expat in a way that keeps
	// libstrophe bound to expat's own), and streams go unchecked.
	bool IsWatchingAParser() const;

	// Called by the expat wrappers on the thread that owns the guard.
	static FXmppStreamGuard* ForThisThread();
	void Fail(EVerdict InVerdict, std::string InDescription);
	void MarkStreamEnded() { bStreamEnded = true; }
	void CountBytes(size_t Length) { BytesOffered += Length; }
	void NoteDropped(FDroppedStanza Dropped) { DroppedStanzas.push_back(std::move(Dropped)); }

	// Clamped to [MinMaxStanzaSize, MaxMaxStanzaSize]; applies from the next stanza on.
	void SetMaxStanzaSize(uint64_t Bytes);
	uint64_t GetMaxStanzaSize() const { return MaxStanzaSize; }
	// The stanzas dropped since the last call, oldest first.
	std::vector<FDroppedStanza> TakeDroppedStanzas() { return std::exchange(DroppedStanzas, {}); }

private:
	EVerdict Verdict = EVerdict::Fine;
	std::string Description;
	bool bStreamEnded = false;
	uint64_t BytesOffered = 0;
	uint64_t MaxStanzaSize = DefaultMaxStanzaSize;
	std::vector<FDroppedStanza> DroppedStanzas;
};
