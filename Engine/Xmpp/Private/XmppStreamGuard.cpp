#include "XmppStreamGuard.h"

#include <expat.h>
#include <strophe.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace
{
thread_local FXmppStreamGuard* ThreadGuard = nullptr;

// Where a scan stands between two chunks of one stream.
enum class EScan : uint8_t
{
	Text,
	// After '<'.
	Open,
	StartTag,
	EndTag,
	// <?...?>, <!--...-->, <![CDATA[...]]>
	Instruction,
	Comment,
	CData,
	// After "<!", until it is known what follows.
	Bang,
};

struct FParserState
{
	FXmppStreamGuard* Guard = nullptr;
	EScan Scan = EScan::Text;
	// Open elements, the stream root included.
	int32_t Depth = 0;
	// Inside a start tag: the quote of the attribute value being read, or 0.
	char Quote = 0;
	// Inside a start tag: the last significant character was '/'.
	bool bSlash = false;
	// The last two characters, for the ends of instructions, comments and CDATA sections.
	char Last1 = 0;
	char Last2 = 0;
	// What followed "<!" so far.
	char BangText[8] = {};
	int BangLength = 0;
	// Bytes of this stream scanned before the current chunk.
	uint64_t Offset = 0;
	bool bRefused = false;

	// The parser, while its XML_Parse runs (for the handlers' byte positions).
	XML_Parser Parser = nullptr;
	// A stanza's events are recorded, and reach libstrophe only once the stanza has ended within
	// the limit; one over it is dropped (its recording and text discarded as soon as it is over).
	bool bRecording = false;
	bool bDropping = false;
	XML_Index StanzaStart = 0;
	std::string Record;
	std::string Sender;

	// The handlers libstrophe set, called through ours; the elements open as expat reported them,
	// and the text gathered since the last element event.
	XML_StartElementHandler Start = nullptr;
	XML_EndElementHandler End = nullptr;
	XML_CharacterDataHandler Characters = nullptr;
	int32_t ElementDepth = 0;
	std::string Text;
	void* TextUserData = nullptr;
};

// The state of the parser whose XML_Parse runs on this thread: expat's handlers run inside it.
thread_local FParserState* Current = nullptr;

// libstrophe renders each stanza it receives to text for a debug line ("RECV: ...") before it
// hands the stanza on: formatting passes over the whole stanza, for a line that the connection
// drops unread (it carries the traffic, secrets included). Set while a stanza's end runs, the
// first render libstrophe itself asks for in it is refused, which makes libstrophe skip the line.
thread_local bool bSkipNextRender = false;

// Buffers are kept for the next stanza unless a large one left them large.
constexpr size_t KeptBufferBytes = 64 * 1024;

void Release(std::string& Buffer)
{
	Buffer.clear();
	if (Buffer.capacity() > KeptBufferBytes)
	{
		std::string().swap(Buffer);
	}
}

std::mutex StatesMutex;
std::unordered_map<XML_Parser, FParserState>& States()
{
	static std::unordered_map<XML_Parser, FParserState> Map;
	return Map;
}

template <typename T>
T Next(const char* Name)
{
	void* Symbol = dlsym(RTLD_NEXT, Name);
	if (!Symbol)
	{
		// Without expat's own function nothing can parse; this cannot happen when libstrophe
		// loaded (it links expat).
		std::fprintf(stderr, "XMPP: expat's %s was not found\n", Name);
		std::abort();
	}
	return reinterpret_cast<T>(Symbol);
}

using FCreate = XML_Parser(XMLCALL*)(const XML_Char*, const XML_Memory_Handling_Suite*, const XML_Char*);
using FReset = XML_Bool(XMLCALL*)(XML_Parser, const XML_Char*);
using FFree = void(XMLCALL*)(XML_Parser);
using FParse = enum XML_Status(XMLCALL*)(XML_Parser, const char*, int, int);
using FSetElementHandler = void(XMLCALL*)(XML_Parser, XML_StartElementHandler, XML_EndElementHandler);
using FSetCharacterDataHandler = void(XMLCALL*)(XML_Parser, XML_CharacterDataHandler);

// expat's own functions, past the wrappers below; looked up together on first use.
struct FRealExpat
{
	FCreate Create = Next<FCreate>("XML_ParserCreate_MM");
	FReset Reset = Next<FReset>("XML_ParserReset");
	FFree Free = Next<FFree>("XML_ParserFree");
	FParse Parse = Next<FParse>("XML_Parse");
	FSetElementHandler SetElementHandler = Next<FSetElementHandler>("XML_SetElementHandler");
	FSetCharacterDataHandler SetCharacterDataHandler = Next<FSetCharacterDataHandler>("XML_SetCharacterDataHandler");
};

const FRealExpat& Real()
{
	static const FRealExpat Functions;
	return Functions;
}

// XMPP is an interactive stream: expat's reparse deferral (2.6, and Debian's 2.5 updates) may
// hold a stanza's last bytes back until more arrive, so it is turned off on every stream parser.
// Looked up at run time: older expat has no such function and never defers.
void DisableReparseDeferral(XML_Parser Parser)
{
	using FSetDeferral = XML_Bool(XMLCALL*)(XML_Parser, XML_Bool);
	static const FSetDeferral Function = reinterpret_cast<FSetDeferral>(dlsym(RTLD_DEFAULT, "XML_SetReparseDeferralEnabled"));
	if (Function)
	{
		Function(Parser, XML_FALSE);
	}
}

FParserState* FindState(XML_Parser Parser)
{
	std::lock_guard<std::mutex> Lock(StatesMutex);
	auto Found = States().find(Parser);
	return Found == States().end() ? nullptr : &Found->second;
}

void StartState(XML_Parser Parser)
{
	std::lock_guard<std::mutex> Lock(StatesMutex);
	if (ThreadGuard)
	{
		FParserState State;
		State.Guard = ThreadGuard;
		States()[Parser] = State;
	}
	else
	{
		States().erase(Parser);
	}
}

void DropState(XML_Parser Parser)
{
	std::lock_guard<std::mutex> Lock(StatesMutex);
	States().erase(Parser);
}

std::string At(uint64_t Offset)
{
	return " (at byte " + std::to_string(Offset) + " of the stream)";
}

// RFC 7622: an address holds at most 3071 bytes.
constexpr size_t MaxSenderBytes = 3071;

void NoteMalformed(FParserState& S, XML_Parser Parser)
{
	char Where[64];
	std::snprintf(Where, sizeof(Where), " at line %lu, column %lu", static_cast<unsigned long>(XML_GetCurrentLineNumber(Parser)),
		static_cast<unsigned long>(XML_GetCurrentColumnNumber(Parser)) + 1);
	const XML_LChar* Error = XML_ErrorString(XML_GetErrorCode(Parser));
	S.Guard->Fail(FXmppStreamGuard::EVerdict::Malformed, std::string("The server's XML is malformed: ") + (Error ? Error : "unknown error") + Where);
}

// Scans one chunk; false (with the guard told why) when the stream must be refused.
bool Scan(FParserState& S, const char* Bytes, size_t Length)
{
	constexpr int32_t MaxDepth = FXmppStreamGuard::MaxStanzaDepth + 2;
	for (size_t I = 0; I < Length; ++I)
	{
		// Text and quoted attribute values are most of a stream: skip them whole.
		if (S.Scan == EScan::Text || (S.Scan == EScan::StartTag && S.Quote))
		{
			const char Wanted = S.Scan == EScan::Text ? '<' : S.Quote;
			const void* Found = std::memchr(Bytes + I, Wanted, Length - I);
			if (!Found)
			{
				break;
			}
			I = static_cast<size_t>(static_cast<const char*>(Found) - Bytes);
			if (S.Scan == EScan::Text)
			{
				S.Scan = EScan::Open;
			}
			else
			{
				S.Quote = 0;
			}
			continue;
		}
		const char C = Bytes[I];
		switch (S.Scan)
		{
		case EScan::Text:
			break;
		case EScan::Open:
			if (C == '/')
			{
				S.Scan = EScan::EndTag;
			}
			else if (C == '?')
			{
				S.Scan = EScan::Instruction;
				S.Last1 = S.Last2 = 0;
			}
			else if (C == '!')
			{
				S.Scan = EScan::Bang;
				S.BangLength = 0;
			}
			else
			{
				S.Scan = EScan::StartTag;
				S.Quote = 0;
				S.bSlash = false;
			}
			break;
		case EScan::StartTag:
			if (C == '\'' || C == '"')
			{
				S.Quote = C;
				S.bSlash = false;
			}
			else if (C == '>')
			{
				S.Scan = EScan::Text;
				if (!S.bSlash && ++S.Depth > MaxDepth)
				{
					S.Guard->Fail(FXmppStreamGuard::EVerdict::TooDeep,
						"The server sent a stanza nested deeper than " + std::to_string(FXmppStreamGuard::MaxStanzaDepth) + " levels"
							+ At(S.Offset + I));
					return false;
				}
			}
			else if (C != ' ' && C != '\t' && C != '\r' && C != '\n')
			{
				S.bSlash = C == '/';
			}
			break;
		case EScan::EndTag:
			if (C == '>')
			{
				S.Scan = EScan::Text;
				if (S.Depth > 0 && --S.Depth == 0)
				{
					S.Guard->MarkStreamEnded();
				}
			}
			break;
		case EScan::Instruction:
			if (C == '>' && S.Last1 == '?')
			{
				S.Scan = EScan::Text;
			}
			break;
		case EScan::Comment:
			if (C == '>' && S.Last1 == '-' && S.Last2 == '-')
			{
				S.Scan = EScan::Text;
			}
			break;
		case EScan::CData:
			if (C == '>' && S.Last1 == ']' && S.Last2 == ']')
			{
				S.Scan = EScan::Text;
			}
			break;
		case EScan::Bang:
		{
			static const char Comment[] = "--";
			static const char CData[] = "[CDATA[";
			S.BangText[S.BangLength++] = C;
			const size_t N = static_cast<size_t>(S.BangLength);
			if (N <= 2 && std::strncmp(S.BangText, Comment, N) == 0)
			{
				if (N == 2)
				{
					S.Scan = EScan::Comment;
					S.Last1 = S.Last2 = 0;
					continue;
				}
			}
			else if (N <= 7 && std::strncmp(S.BangText, CData, N) == 0)
			{
				if (N == 7)
				{
					S.Scan = EScan::CData;
					S.Last1 = S.Last2 = 0;
					continue;
				}
			}
			else
			{
				const char* What = S.BangText[0] == 'D' ? "a document type declaration (<!DOCTYPE)"
					: S.BangText[0] == 'E'				? "an entity declaration (<!ENTITY)"
														: "a markup declaration (<!)";
				S.Guard->Fail(FXmppStreamGuard::EVerdict::Declaration,
					std::string("The server's stream holds ") + What + ", which XMPP forbids" + At(S.Offset + I + 1 - N - 2));
				return false;
			}
			break;
		}
		}
		S.Last2 = S.Last1;
		S.Last1 = C;
	}
	S.Offset += Length;
	return true;
}
} // namespace

FXmppStreamGuard::FXmppStreamGuard()
{
	ThreadGuard = this;
}

FXmppStreamGuard::~FXmppStreamGuard()
{
	{
		// Its parsers go on unwatched; their handlers still run through ours until they are freed.
		std::lock_guard<std::mutex> Lock(StatesMutex);
		for (auto& Entry : States())
		{
			if (Entry.second.Guard == this)
			{
				Entry.second.Guard = nullptr;
			}
		}
	}
	if (ThreadGuard == this)
	{
		ThreadGuard = nullptr;
	}
}

void FXmppStreamGuard::Clear()
{
	Verdict = EVerdict::Fine;
	Description.clear();
	bStreamEnded = false;
	DroppedStanzas.clear();
}

void FXmppStreamGuard::SetMaxStanzaSize(uint64_t Bytes)
{
	MaxStanzaSize = std::clamp(Bytes, MinMaxStanzaSize, MaxMaxStanzaSize);
}

bool FXmppStreamGuard::IsWatchingAParser() const
{
	std::lock_guard<std::mutex> Lock(StatesMutex);
	for (const auto& Entry : States())
	{
		if (Entry.second.Guard == this)
		{
			return true;
		}
	}
	return false;
}

FXmppStreamGuard* FXmppStreamGuard::ForThisThread()
{
	return ThreadGuard;
}

void FXmppStreamGuard::Fail(EVerdict InVerdict, std::string InDescription)
{
	// The first failure is the cause; what follows from it is not.
	if (Verdict == EVerdict::Fine)
	{
		Verdict = InVerdict;
		Description = std::move(InDescription);
	}
}

namespace
{
// Whether Caller lies in the same loaded object as Function.
bool IsInLibstrophe(void* Caller, void* Function)
{
	Dl_info CallerInfo{};
	Dl_info FunctionInfo{};
	return dladdr(Caller, &CallerInfo) != 0 && dladdr(Function, &FunctionInfo) != 0 && CallerInfo.dli_fbase == FunctionInfo.dli_fbase;
}

// A recorded event: its kind, then strings as a length, the bytes and a NUL (so that they can be
// handed on as they lie); a start holds its name, the number of attribute strings and those.
void PutString(std::string& Record, const char* Text, size_t Length)
{
	const uint32_t Size = static_cast<uint32_t>(Length);
	Record.append(reinterpret_cast<const char*>(&Size), sizeof(Size));
	Record.append(Text, Length);
	Record.push_back('\0');
}

const char* TakeString(const std::string& Record, size_t& At, uint32_t& OutLength)
{
	std::memcpy(&OutLength, Record.data() + At, sizeof(OutLength));
	const char* Text = Record.data() + At + sizeof(OutLength);
	At += sizeof(OutLength) + OutLength + 1;
	return Text;
}

// Whether the stanza being recorded has grown past the limit; if so it is dropped from here on.
bool CheckSize(FParserState& S)
{
	const XML_Index End = XML_GetCurrentByteIndex(S.Parser) + XML_GetCurrentByteCount(S.Parser);
	if (!S.bDropping && S.Guard && static_cast<uint64_t>(End - S.StanzaStart) > S.Guard->GetMaxStanzaSize())
	{
		S.bDropping = true;
		Release(S.Record);
		Release(S.Text);
	}
	return S.bDropping;
}

void FlushText(FParserState& S)
{
	if (S.Text.empty())
	{
		return;
	}
	if (S.bRecording)
	{
		if (!CheckSize(S))
		{
			S.Record.push_back('T');
			PutString(S.Record, S.Text.data(), S.Text.size());
		}
	}
	else if (S.Characters)
	{
		S.Characters(S.TextUserData, S.Text.data(), static_cast<int>(S.Text.size()));
	}
	Release(S.Text);
}

// Hands a stanza that ended within the limit on to libstrophe.
void Replay(FParserState& S, void* UserData)
{
	std::vector<const XML_Char*> Attributes;
	for (size_t At = 0; At < S.Record.size();)
	{
		const char Kind = S.Record[At++];
		uint32_t Length = 0;
		const char* Text = TakeString(S.Record, At, Length);
		if (Kind == 'S')
		{
			uint32_t Count = 0;
			std::memcpy(&Count, S.Record.data() + At, sizeof(Count));
			At += sizeof(Count);
			Attributes.clear();
			for (uint32_t I = 0; I < Count; ++I)
			{
				uint32_t Ignored = 0;
				Attributes.push_back(TakeString(S.Record, At, Ignored));
			}
			Attributes.push_back(nullptr);
			if (S.Start)
			{
				S.Start(UserData, Text, Attributes.data());
			}
		}
		else if (Kind == 'E')
		{
			if (S.End)
			{
				// The stanza's own end: libstrophe's first render on this thread is the one for its
				// debug line.
				bSkipNextRender = At == S.Record.size();
				S.End(UserData, Text);
				bSkipNextRender = false;
			}
		}
		else if (S.Characters)
		{
			S.Characters(UserData, Text, static_cast<int>(Length));
		}
	}
}

// Installed only on parsers with a state, and called only inside XML_Parse, which sets Current.
void XMLCALL OnStart(void* UserData, const XML_Char* Name, const XML_Char** Attributes)
{
	FParserState& S = *Current;
	FlushText(S);
	if (S.ElementDepth++ == 1)
	{
		S.bRecording = true;
		S.bDropping = false;
		S.StanzaStart = XML_GetCurrentByteIndex(S.Parser);
		S.Sender.clear();
		for (const XML_Char** A = Attributes; *A; A += 2)
		{
			if (std::strcmp(A[0], "from") == 0)
			{
				S.Sender.assign(A[1], std::min(std::strlen(A[1]), MaxSenderBytes));
			}
		}
	}
	if (!S.bRecording)
	{
		if (S.Start)
		{
			S.Start(UserData, Name, Attributes);
		}
		return;
	}
	if (CheckSize(S))
	{
		return;
	}
	S.Record.push_back('S');
	PutString(S.Record, Name, std::strlen(Name));
	uint32_t Count = 0;
	while (Attributes[Count])
	{
		++Count;
	}
	S.Record.append(reinterpret_cast<const char*>(&Count), sizeof(Count));
	for (uint32_t I = 0; I < Count; ++I)
	{
		PutString(S.Record, Attributes[I], std::strlen(Attributes[I]));
	}
}

void XMLCALL OnEnd(void* UserData, const XML_Char* Name)
{
	FParserState& S = *Current;
	FlushText(S);
	--S.ElementDepth;
	if (!S.bRecording)
	{
		if (S.End)
		{
			S.End(UserData, Name);
		}
		return;
	}
	if (!CheckSize(S))
	{
		S.Record.push_back('E');
		PutString(S.Record, Name, std::strlen(Name));
	}
	if (S.ElementDepth > 1)
	{
		return;
	}
	S.bRecording = false;
	if (S.bDropping)
	{
		const XML_Index End = XML_GetCurrentByteIndex(S.Parser) + XML_GetCurrentByteCount(S.Parser);
		if (S.Guard)
		{
			S.Guard->NoteDropped({std::move(S.Sender), static_cast<uint64_t>(End - S.StanzaStart)});
		}
		S.Sender.clear();
		S.bDropping = false;
	}
	else
	{
		Replay(S, UserData);
	}
	Release(S.Record);
}

void XMLCALL OnCharacters(void* UserData, const XML_Char* Text, int Length)
{
	FParserState& S = *Current;
	// libstrophe ignores what lies between stanzas: handed on as it comes, nothing is kept.
	if (S.ElementDepth < 2)
	{
		if (S.Characters)
		{
			S.Characters(UserData, Text, Length);
		}
		return;
	}
	if (S.bRecording && CheckSize(S))
	{
		return;
	}
	S.TextUserData = UserData;
	S.Text.append(Text, static_cast<size_t>(Length));
}
} // namespace

extern "C"
{
int xmpp_stanza_to_text(xmpp_stanza_t* Stanza, char** Buffer, size_t* Length)
{
	using FToText = int (*)(xmpp_stanza_t*, char**, size_t*);
	static const FToText Real = Next<FToText>("xmpp_stanza_to_text");
	if (std::exchange(bSkipNextRender, false) && IsInLibstrophe(__builtin_return_address(0), reinterpret_cast<void*>(Real)))
	{
		*Buffer = nullptr;
		*Length = 0;
		return XMPP_EMEM;
	}
	return Real(Stanza, Buffer, Length);
}

XMLPARSEAPI(XML_Parser)
XML_ParserCreate_MM(const XML_Char* Encoding, const XML_Memory_Handling_Suite* Memsuite, const XML_Char* NamespaceSeparator)
{
	XML_Parser Parser = Real().Create(Encoding, Memsuite, NamespaceSeparator);
	if (Parser)
	{
		StartState(Parser);
		if (FindState(Parser))
		{
			DisableReparseDeferral(Parser);
		}
	}
	return Parser;
}

XMLPARSEAPI(XML_Bool)
XML_ParserReset(XML_Parser Parser, const XML_Char* Encoding)
{
	const XML_Bool bReset = Real().Reset(Parser, Encoding);
	// A restarted stream (after STARTTLS or authentication) is scanned from its start; expat
	// has cleared the handlers, which libstrophe sets again.
	if (FParserState* State = FindState(Parser))
	{
		FXmppStreamGuard* Guard = State->Guard;
		*State = FParserState();
		State->Guard = Guard;
		// A reset restores expat's defaults, deferral included.
		DisableReparseDeferral(Parser);
	}
	return bReset;
}

XMLPARSEAPI(void)
XML_ParserFree(XML_Parser Parser)
{
	DropState(Parser);
	Real().Free(Parser);
}

XMLPARSEAPI(void)
XML_SetElementHandler(XML_Parser Parser, XML_StartElementHandler Start, XML_EndElementHandler End)
{
	FParserState* State = FindState(Parser);
	if (!State)
	{
		Real().SetElementHandler(Parser, Start, End);
		return;
	}
	State->Start = Start;
	State->End = End;
	Real().SetElementHandler(Parser, &OnStart, &OnEnd);
}

XMLPARSEAPI(void)
XML_SetCharacterDataHandler(XML_Parser Parser, XML_CharacterDataHandler Characters)
{
	FParserState* State = FindState(Parser);
	if (!State)
	{
		Real().SetCharacterDataHandler(Parser, Characters);
		return;
	}
	State->Characters = Characters;
	Real().SetCharacterDataHandler(Parser, &OnCharacters);
}

XMLPARSEAPI(enum XML_Status)
XML_Parse(XML_Parser Parser, const char* Bytes, int Length, int bIsFinal)
{
	FParserState* State = FindState(Parser);
	if (!State)
	{
		return Real().Parse(Parser, Bytes, Length, bIsFinal);
	}
	// expat's parse with the handlers, which are ours, working on State.
	const auto ParseWithState = [&]
	{
		State->Parser = Parser;
		FParserState* const Outer = std::exchange(Current, State);
		const enum XML_Status Status = Real().Parse(Parser, Bytes, Length, bIsFinal);
		Current = Outer;
		return Status;
	};
	if (!State->Guard)
	{
		// Its guard is gone: nothing is checked.
		return ParseWithState();
	}
	State->Guard->CountBytes(Length > 0 ? static_cast<size_t>(Length) : 0);
	if (State->bRefused || (Length > 0 && !Scan(*State, Bytes, static_cast<size_t>(Length))))
	{
		State->bRefused = true;
		return XML_STATUS_ERROR;
	}
	const enum XML_Status Status = ParseWithState();
	if (Status == XML_STATUS_ERROR)
	{
		State->bRefused = true;
		NoteMalformed(*State, Parser);
	}
	return Status;
}
}
