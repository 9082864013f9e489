#include "XmppStreamGuard.h"

#include <expat.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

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
};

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

FCreate RealCreate()
{
	static const FCreate Function = Next<FCreate>("XML_ParserCreate_MM");
	return Function;
}
FReset RealReset()
{
	static const FReset Function = Next<FReset>("XML_ParserReset");
	return Function;
}
FFree RealFree()
{
	static const FFree Function = Next<FFree>("XML_ParserFree");
	return Function;
}
FParse RealParse()
{
	static const FParse Function = Next<FParse>("XML_Parse");
	return Function;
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
		std::lock_guard<std::mutex> Lock(StatesMutex);
		for (auto It = States().begin(); It != States().end();)
		{
			It = It->second.Guard == this ? States().erase(It) : std::next(It);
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

extern "C"
{
XMLPARSEAPI(XML_Parser)
XML_ParserCreate_MM(const XML_Char* Encoding, const XML_Memory_Handling_Suite* Memsuite, const XML_Char* NamespaceSeparator)
{
	XML_Parser Parser = RealCreate()(Encoding, Memsuite, NamespaceSeparator);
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
	const XML_Bool bReset = RealReset()(Parser, Encoding);
	// A restarted stream (after STARTTLS or authentication) is scanned from its start.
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
	RealFree()(Parser);
}

XMLPARSEAPI(enum XML_Status)
XML_Parse(XML_Parser Parser, const char* Bytes, int Length, int bIsFinal)
{
	FParserState* State = FindState(Parser);
	if (!State)
	{
		return RealParse()(Parser, Bytes, Length, bIsFinal);
	}
	State->Guard->CountBytes(Length > 0 ? static_cast<size_t>(Length) : 0);
	if (State->bRefused || (Length > 0 && !Scan(*State, Bytes, static_cast<size_t>(Length))))
	{
		State->bRefused = true;
		return XML_STATUS_ERROR;
	}
	const enum XML_Status Status = RealParse()(Parser, Bytes, Length, bIsFinal);
	if (Status == XML_STATUS_ERROR)
	{
		State->bRefused = true;
		char Where[64];
		std::snprintf(Where, sizeof(Where), " at line %lu, column %lu", static_cast<unsigned long>(XML_GetCurrentLineNumber(Parser)),
			static_cast<unsigned long>(XML_GetCurrentColumnNumber(Parser)) + 1);
		const XML_LChar* Error = XML_ErrorString(XML_GetErrorCode(Parser));
		State->Guard->Fail(FXmppStreamGuard::EVerdict::Malformed, std::string("The server's XML is malformed: ") + (Error ? Error : "unknown error") + Where);
	}
	return Status;
}
}
