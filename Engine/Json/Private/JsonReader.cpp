#include "Serialization/JsonReader.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "JsonArena.h"
#include "JsonPrivate.h"
#include "JsonUtf.h"

// The parser's SSE2 paths skip blanks and copy plain runs of strings 16 bytes at a time; they
// read up to 15 bytes past the terminating zero, which FJsonReader keeps inside the buffer.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
// The parser's templates live in a namespace of this module's own: another module that
// instantiates them without the SSE2 paths (or with them, over a buffer without the spare
// bytes) would otherwise share one definition with this one across the process.
#define RAPIDJSON_NAMESPACE KovoJsonRapidJson
#define RAPIDJSON_NAMESPACE_BEGIN namespace KovoJsonRapidJson {
#define RAPIDJSON_NAMESPACE_END }
#include <rapidjson/reader.h>
namespace rapidjson = KovoJsonRapidJson;

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
	// A document is first read by FDirectParser, which takes well-formed text only. What it
	// does not take goes to the parser: UTF-8 is validated up front, over the whole text with a
	// plain-ASCII fast path, which costs a fraction of the parser's per-character validation;
	// doubles are converted by us (see FDomBuilder::Double). The parser reads recursively,
	// which is the faster form, up to a nesting whose stack any thread has room for; a deeper
	// document, or one that fails, is parsed again iteratively (no recursion whatever the
	// nesting), so that every error is told as that form tells it.
	constexpr unsigned RecursiveParseFlags = rapidjson::kParseDefaultFlags;
	constexpr unsigned ParseFlags = rapidjson::kParseIterativeFlag;
	constexpr int32 MaxRecursiveDepth = 64;

	// Why the DOM builder stopped the parse.
	enum class EBuildError : uint8
	{
		None,
		TooDeep,
		// Deeper than the recursive parse goes: parsed again iteratively.
		TooDeepForRecursion,
		IntegerOutOfRange,
		NumberOutOfRange,
		LoneSurrogate,
	};

	bool IsNumberChar(char C)
	{
		return (C >= '0' && C <= '9') || C == '-' || C == '+' || C == '.' || C == 'e' || C == 'E';
	}

	int32 HexValue(char C)
	{
		if (C >= '0' && C <= '9')
		{
			return C - '0';
		}
		if (C >= 'a' && C <= 'f')
		{
			return C - 'a' + 10;
		}
		if (C >= 'A' && C <= 'F')
		{
			return C - 'A' + 10;
		}
		return -1;
	}

	// The code unit of the \uXXXX escape at P (P[0] == '\\', P[1] == 'u'), or -1.
	int32 EscapeUnit(const char* P, const char* End)
	{
		if (End - P < 6 || P[0] != '\\' || P[1] != 'u')
		{
			return -1;
		}
		int32 Unit = 0;
		for (int32 Index = 2; Index < 6; ++Index)
		{
			const int32 Digit = HexValue(P[Index]);
			if (Digit < 0)
			{
				return -1;
			}
			Unit = Unit * 16 + Digit;
		}
		return Unit;
	}

	uint64 HashBytes(const char* P, SIZE_T Count)
	{
		const SIZE_T Length = Count;
		uint64 Hash = 0x9E3779B97F4A7C15ull ^ Count;
		auto Step = [&Hash](uint64 Word) {
			Hash = (Hash ^ Word) * 0xFF51AFD7ED558CCDull;
			Hash ^= Hash >> 32;
		};
		for (; Count >= 8; P += 8, Count -= 8)
		{
			uint64 Word;
			std::memcpy(&Word, P, 8);
			Step(Word);
		}
		// The tail is read with loads of its own bytes only (a copy to the stack and back would
		// stall on store forwarding): the last 8 bytes, overlapping the words already hashed,
		// or for a short text two overlapping halves or three bytes.
		if (Count != 0)
		{
			uint64 Word = 0;
			if (Length >= 8)
			{
				std::memcpy(&Word, P + Count - 8, 8);
			}
			else if (Count >= 4)
			{
				uint32 Low;
				uint32 High;
				std::memcpy(&Low, P, 4);
				std::memcpy(&High, P + Count - 4, 4);
				Word = Low | (uint64(High) << 32);
			}
			else
			{
				Word = uint64(uint8(P[0])) | (uint64(uint8(P[Count / 2])) << 8) | (uint64(uint8(P[Count - 1])) << 16);
			}
			Step(Word);
		}
		return Hash;
	}

	// Short texts compared inline (names, ids): a library call costs more than the compare.
	bool BytesEqual(const char* A, const char* B, SIZE_T Count)
	{
		auto Load8 = [](const char* P) { uint64 W; std::memcpy(&W, P, 8); return W; };
		auto Load4 = [](const char* P) { uint32 W; std::memcpy(&W, P, 4); return W; };
		if (Count >= 8)
		{
			for (SIZE_T Index = 0; Index + 8 < Count; Index += 8)
			{
				if (Load8(A + Index) != Load8(B + Index))
				{
					return false;
				}
			}
			// The last eight bytes, overlapping the words already compared.
			return Load8(A + Count - 8) == Load8(B + Count - 8);
		}
		if (Count >= 4)
		{
			return Load4(A) == Load4(B) && Load4(A + Count - 4) == Load4(B + Count - 4);
		}
		for (SIZE_T Index = 0; Index < Count; ++Index)
		{
			if (A[Index] != B[Index])
			{
				return false;
			}
		}
		return true;
	}

	// Lets copies of Name share its block and hash, where strings can share storage.
	template <typename StringType>
	void ShareNameStorage(StringType& Name)
	{
		if constexpr (requires { Name.ShareStorage(); })
		{
			Name.ShareStorage();
		}
	}

	// The field names of one document: a document repeats a few names many times, so each
	// distinct name is converted and hashed once and every field of that name shares it.
	class FNameCache
	{
	public:
		static constexpr uint32 None = ~0u;

		struct FName
		{
			uint64 ByteHash;
			uint32 Offset;
			uint32 Length;
			FString Name;
			// As the object's map hashes the name.
			uint32 KeyHash;
			// Copies of Name already counted and not yet made.
			uint32 CopiesLeft = 0;
			// Names the map could take for one another (equal KeyHash) share a group: the first
			// such name's index.
			uint32 Group = 0;
		};

		FNameCache() = default;
		FNameCache(const FNameCache&) = delete;
		FNameCache& operator=(const FNameCache&) = delete;
		~FNameCache()
		{
			for (const FName& Name : Names)
			{
				Name.Name.ReturnCopies(Name.CopiesLeft);
			}
		}

		FName& operator[](uint32 Index) { return Names[Index]; }
		SIZE_T Num() const { return Names.size(); }

		// A copy of the name, its share of the block counted in batches.
		static FString Copy(FName& Name)
		{
			if (Name.CopiesLeft == 0)
			{
				Name.Name.CountCopies(CopyBatch);
				Name.CopiesLeft = CopyBatch;
			}
			--Name.CopiesLeft;
			return FString(FString::FPrecountedCopy(), Name.Name);
		}

		// Whether the name at Index has these bytes.
		bool Matches(uint32 Index, const char* Text, SIZE_T Length) const
		{
			const FName& Name = Names[Index];
			return Name.Length == Length && BytesEqual(Bytes.data() + Name.Offset, Text, Length);
		}

		// The index of the name of these bytes, or None for a name not worth keeping (too long,
		// or the document has too many distinct names).
		uint32 Find(const char* Text, SIZE_T Length)
		{
			if (Length > MaxNameBytes)
			{
				return None;
			}
			if (Slots.empty())
			{
				Slots.assign(64, 0);
			}
			const uint64 Hash = HashBytes(Text, Length);
			const SIZE_T Mask = Slots.size() - 1;
			SIZE_T Slot = static_cast<SIZE_T>(Hash) & Mask;
			for (; Slots[Slot] != 0; Slot = (Slot + 1) & Mask)
			{
				const uint32 Index = Slots[Slot] - 1;
				const FName& Name = Names[Index];
				if (Name.ByteHash == Hash && Name.Length == Length && BytesEqual(Bytes.data() + Name.Offset, Text, Length))
				{
					return Index;
				}
			}
			if (Names.size() >= MaxNames)
			{
				return None;
			}
			FString Converted = JsonUtf::ToFString(std::string_view(Text, Length));
			// Every field of this name then shares one block (and its hash) instead of a copy.
			ShareNameStorage(Converted);
			const uint32 KeyHash = GetTypeHash(Converted);
			const uint32 Index = static_cast<uint32>(Names.size());
			Names.push_back(FName{Hash, static_cast<uint32>(Bytes.size()), static_cast<uint32>(Length), MoveTemp(Converted), KeyHash, 0, GroupOf(KeyHash, Index)});
			Bytes.append(Text, Length);
			Slots[Slot] = Index + 1;
			if (Names.size() * 2 > Slots.size())
			{
				Grow();
			}
			return Index;
		}

	private:
		static constexpr SIZE_T MaxNameBytes = 64;
		static constexpr SIZE_T MaxNames = 2048;
		static constexpr uint32 CopyBatch = 1024;

		// The group of a new name (at Index) of this map hash.
		uint32 GroupOf(uint32 KeyHash, uint32 Index)
		{
			if (Groups.empty())
			{
				Groups.assign(MaxNames * 2, 0);
			}
			const SIZE_T Mask = Groups.size() - 1;
			SIZE_T Slot = static_cast<SIZE_T>((uint64(KeyHash) * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
			for (; Groups[Slot] != 0; Slot = (Slot + 1) & Mask)
			{
				if (Names[Groups[Slot] - 1].KeyHash == KeyHash)
				{
					return Groups[Slot] - 1;
				}
			}
			Groups[Slot] = Index + 1;
			return Index;
		}

		void Grow()
		{
			Slots.assign(Slots.size() * 2, 0);
			const SIZE_T Mask = Slots.size() - 1;
			for (SIZE_T Index = 0; Index < Names.size(); ++Index)
			{
				SIZE_T Slot = static_cast<SIZE_T>(Names[Index].ByteHash) & Mask;
				while (Slots[Slot] != 0)
				{
					Slot = (Slot + 1) & Mask;
				}
				Slots[Slot] = static_cast<uint32>(Index + 1);
			}
		}

		// Index + 1 into Names; 0 is a free slot.
		std::vector<uint32> Slots;
		// By map hash: index + 1 of the first name of that hash.
		std::vector<uint32> Groups;
		std::vector<FName> Names;
		std::string Bytes;
	};

	// A value a document shares, with the references to it counted in batches: one atomic step
	// per batch instead of one per use. What is left of a batch is given back at the end.
	class FBatchedReferences
	{
	public:
		FBatchedReferences() = default;
		~FBatchedReferences() { Reset(); }
		FBatchedReferences(const FBatchedReferences&) = delete;
		FBatchedReferences& operator=(const FBatchedReferences&) = delete;

		bool IsValid() const { return Value.IsValid(); }
		const FJsonValue& operator*() const { return *Value; }
		const FJsonValue* Get() const { return Value.Get(); }

		void Set(TSharedPtr<FJsonValue> InValue)
		{
			Reset();
			Value = MoveTemp(InValue);
		}
		// Keeps a value the reader has just made and gives its first use, the two references
		// counted without an atomic step.
		TSharedPtr<FJsonValue> SetMade(TSharedPtr<FJsonValue> Made)
		{
			Reset();
			FJsonValue* const Raw = Made.Get();
			JsonDetail::FNodeAccess::AddFirstShare(*Raw);
			Value = MoveTemp(Made);
			return TSharedPtr<FJsonValue>(SharedPointerInternals::FAdoptReference(), Raw);
		}
		TSharedPtr<FJsonValue> Take()
		{
			if (Left == 0)
			{
				JsonDetail::FNodeAccess::AddReferences(*Value, BatchSize);
				Left = BatchSize;
			}
			--Left;
			return TSharedPtr<FJsonValue>(SharedPointerInternals::FAdoptReference(), Value.Get());
		}

	private:
		static constexpr uint32 BatchSize = 1024;

		void Reset()
		{
			if (Left != 0)
			{
				JsonDetail::FNodeAccess::ReturnReferences(*Value, Left);
				Left = 0;
			}
			Value.Reset();
		}

		TSharedPtr<FJsonValue> Value;
		uint32 Left = 0;
	};

	// References to one of the process's shared values (null, the booleans, small integers),
	// which live as long as the process: handed out from batches counted in one step each,
	// what is left of a batch given back at the end; the batch holds no reference of its own.
	class FProcessValueBatch
	{
	public:
		FProcessValueBatch() = default;
		~FProcessValueBatch()
		{
			if (Left != 0)
			{
				JsonDetail::FNodeAccess::ReturnReferences(*Value, Left);
			}
		}
		FProcessValueBatch(const FProcessValueBatch&) = delete;
		FProcessValueBatch& operator=(const FProcessValueBatch&) = delete;

		TSharedPtr<FJsonValue> Take(const TSharedPtr<FJsonValue>& Shared)
		{
			if (Left == 0)
			{
				Value = Shared.Get();
				JsonDetail::FNodeAccess::AddReferences(*Value, BatchSize);
				Left = BatchSize;
			}
			--Left;
			return TSharedPtr<FJsonValue>(SharedPointerInternals::FAdoptReference(), Value);
		}

	private:
		static constexpr uint32 BatchSize = 256;
		FJsonValue* Value = nullptr;
		uint32 Left = 0;
	};

	// Values of one document that equal ones share (values are immutable): a table sized by the
	// document (a slot per BytesPerSlot of it), two candidate slots per key.
	// A kept value is never evicted, since releasing it would touch its (long cold) count; a key
	// whose two slots hold others is not shared.
	class FSharedValueTable
	{
	public:
		FSharedValueTable(SIZE_T DocumentBytes, SIZE_T BytesPerSlot, SIZE_T MaxSlots)
		{
			SlotCount = 16;
			while (SlotCount < MaxSlots && SlotCount * BytesPerSlot < DocumentBytes)
			{
				SlotCount *= 2;
			}
		}

		// The slot for Key (hashed as Hash): it holds an equal value (Key equal and Matches(value)),
		// or is empty for the caller to fill; null when both slots hold other values.
		template <typename FMatches>
		FBatchedReferences* Find(uint64 Hash, uint64 Key, FMatches&& Matches)
		{
			if (Slots == nullptr)
			{
				Slots = std::make_unique<FSlot[]>(SlotCount);
			}
			FSlot* Empty = nullptr;
			for (const SIZE_T Index : {static_cast<SIZE_T>(Hash), static_cast<SIZE_T>(Hash >> 32)})
			{
				FSlot& Slot = Slots[Index & (SlotCount - 1)];
				if (!Slot.Value.IsValid())
				{
					Empty = Empty != nullptr ? Empty : &Slot;
				}
				else if (Slot.Key == Key && Matches(*Slot.Value))
				{
					return &Slot.Value;
				}
			}
			if (Empty != nullptr)
			{
				Empty->Key = Key;
				return &Empty->Value;
			}
			return nullptr;
		}

	private:
		struct FSlot
		{
			uint64 Key = 0;
			FBatchedReferences Value;
		};

		std::unique_ptr<FSlot[]> Slots;
		SIZE_T SlotCount;
	};

	// The short strings of one document (ids, codes, categories repeated across records).
	class FStringCache
	{
	public:
		static constexpr SIZE_T MaxBytes = 48;

		explicit FStringCache(SIZE_T DocumentBytes) : Table(DocumentBytes, 64, 4096) {}

		FBatchedReferences* Find(const char* Text, SIZE_T Length)
		{
			const uint64 Hash = HashBytes(Text, Length);
			return Table.Find(Hash, Hash, [Text, Length](const FJsonValue& Value)
				{
					const std::string_view Kept = static_cast<const FJsonValueString&>(Value).GetUtf8();
					return Kept.size() == Length && BytesEqual(Kept.data(), Text, Length);
				});
		}

	private:
		FSharedValueTable Table;
	};

	// The numbers of one document (prices, rates, sizes, codes repeated across records), matched
	// on the exact form and bits, so -0 and 0, or 1 and 1.0, stay apart.
	class FNumberCache
	{
	public:
		explicit FNumberCache(SIZE_T DocumentBytes) : Table(DocumentBytes, 1024, 2048) {}

		FBatchedReferences* Find(uint8 Form, uint64 Bits)
		{
			uint64 Hash = (Bits ^ (uint64(Form) << 62)) * 0x9E3779B97F4A7C15ull;
			Hash ^= Hash >> 29;
			return Table.Find(Hash, Bits, [Form](const FJsonValue& Value)
				{ return static_cast<uint8>(JsonDetail::FNumberAccess::GetForm(static_cast<const FJsonValueNumber&>(Value))) == Form; });
		}

	private:
		FSharedValueTable Table;
	};

	// Builds our DOM from the parser's events. Values of open containers wait on one flat stack
	// and become a container, sized exactly, when it closes.
	class FDomBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FDomBuilder>
	{
	public:
		// The names of open objects' fields, with their map hashes and name groups.
		struct FPendingKey
		{
			FString Name;
			uint32 Hash;
			uint32 Group;
		};

		FDomBuilder(const rapidjson::StringStream& InStream, const char* InBegin, const char* InEnd, int32 InDepthLimit)
			: Stream(InStream), Begin(InBegin), End(InEnd), DepthLimit(InDepthLimit), Strings(static_cast<SIZE_T>(InEnd - InBegin)), Numbers(static_cast<SIZE_T>(InEnd - InBegin)),
			  Arena(JsonDetail::FArena::Create(static_cast<SIZE_T>(InEnd - InBegin)))
		{
			Values.reserve(16);
		}

		// Values still on the stack (after a failed parse) are released after this, with the
		// arena's count already final.
		~FDomBuilder() { Arena->FinishBuilding(); }

		FDomBuilder(const FDomBuilder&) = delete;
		FDomBuilder& operator=(const FDomBuilder&) = delete;

		bool Null()
		{
			Values.push_back(SharedNull.Take(JsonDetail::SharedNull()));
			return true;
		}
		bool Bool(bool bValue)
		{
			Values.push_back((bValue ? SharedTrue : SharedFalse).Take(JsonDetail::SharedBool(bValue)));
			return true;
		}
		// Integers come exact from the parser.
		bool Int(int Value)
		{
			// "-0" is a negative zero, which an integer cannot hold.
			const char* Literal = nullptr;
			const char* LiteralEnd = nullptr;
			if (Value == 0 && FindNumberLiteral(Literal, LiteralEnd) && *Literal == '-')
			{
				return PushNumber(-0.0);
			}
			return PushNumber(static_cast<int64>(Value));
		}
		bool Uint(unsigned Value) { return PushNumber(static_cast<int64>(Value)); }
		bool Int64(int64_t Value) { return PushNumber(static_cast<int64>(Value)); }
		bool Uint64(uint64_t Value) { return PushNumber(static_cast<uint64>(Value)); }
		// Other numbers are converted again from their text: from_chars rounds exactly, where
		// the parser's own conversion is approximate (or, in its full-precision mode, wrong
		// near the top of the range: 10e308 reads as a tiny negative number).
		bool Double(double)
		{
			const char* Literal = nullptr;
			const char* LiteralEnd = nullptr;
			if (!FindNumberLiteral(Literal, LiteralEnd))
			{
				return Fail(EBuildError::NumberOutOfRange);
			}
			bool bInteger = true;
			for (const char* P = Literal; P != LiteralEnd; ++P)
			{
				if (*P == '.' || *P == 'e' || *P == 'E')
				{
					bInteger = false;
					break;
				}
			}
			// The parser turns integers beyond 64 bits into doubles; we refuse to round them.
			if (bInteger)
			{
				return Fail(EBuildError::IntegerOutOfRange, Literal);
			}
			double Value = 0.0;
			if (std::from_chars(Literal, LiteralEnd, Value).ec != std::errc())
			{
				// Out of range: too small a magnitude reads as zero, too large is an error.
				if (DecimalOrder(Literal, LiteralEnd) > 0)
				{
					return Fail(EBuildError::NumberOutOfRange, Literal);
				}
				Value = *Literal == '-' ? -0.0 : 0.0;
			}
			return PushNumber(Value);
		}
		bool String(const char* Text, rapidjson::SizeType Length, bool)
		{
			if (const char* const Verbatim = FindVerbatim(Length))
			{
				Text = Verbatim;
			}
			else if (HasEncodedSurrogate(Text, Length))
			{
				return Fail(EBuildError::LoneSurrogate, FindLoneSurrogateEscape());
			}
			AddString(Text, Length);
			return true;
		}
		// A string's decoded text, known to hold no encoded surrogate.
		void AddString(const char* Text, SIZE_T Length)
		{
			FBatchedReferences* Shared = nullptr;
			if (Length <= FStringCache::MaxBytes)
			{
				// Some fields repeat a few values (kinds, states, currencies), others hardly
				// ever (ids, times, titles): values are looked for while their field's earlier
				// ones were found often enough.
				FSharingTally& Tally = TallyOf(LastName);
				if (Tally.Tries < SharingTrial || Tally.Found * 4 >= Tally.Tries)
				{
					++Tally.Tries;
					Shared = Strings.Find(Text, Length);
					if (Shared != nullptr && Shared->IsValid())
					{
						++Tally.Found;
						Values.push_back(Shared->Take());
						return;
					}
				}
			}
			char* const Copy = static_cast<char*>(Arena->Allocate(Length, 1));
			std::memcpy(Copy, Text, Length);
			TSharedPtr<FJsonValue> Made = Make<FJsonValueString>(FJsonValueString::FBorrowedUtf8Tag(), Copy, static_cast<uint32>(Length));
			Values.push_back(Shared != nullptr ? Shared->SetMade(MoveTemp(Made)) : MoveTemp(Made));
		}
		bool Key(const char* Text, rapidjson::SizeType Length, bool)
		{
			if (const char* const Verbatim = FindVerbatim(Length))
			{
				Text = Verbatim;
			}
			else if (HasEncodedSurrogate(Text, Length))
			{
				return Fail(EBuildError::LoneSurrogate, FindLoneSurrogateEscape());
			}
			AddKey(Text, Length);
			return true;
		}
		// A field name's decoded text, known to hold no encoded surrogate.
		// Returns the name's index in the document's names, or FNameCache::None.
		uint32 AddKey(const char* Text, SIZE_T Length)
		{
			const uint32 Index = Names.Find(Text, Length);
			LastName = Index;
			if (Index != FNameCache::None)
			{
				AddNamedKey(Index);
			}
			else
			{
				FString Name = JsonUtf::ToFString(std::string_view(Text, Length));
				const uint32 Hash = GetTypeHash(Name);
				Keys.push_back(FPendingKey{MoveTemp(Name), Hash, FNameCache::None});
			}
			return Index;
		}
		// The document's name index of the last field name, or FNameCache::None.
		uint32 GetLastName() const { return LastName; }
		// A field name that is the document's name at Index, when it is.
		bool AddKeyIfNamed(uint32 Index, const char* Text, SIZE_T Length)
		{
			if (Index >= Names.Num() || !Names.Matches(Index, Text, Length))
			{
				return false;
			}
			LastName = Index;
			AddNamedKey(Index);
			return true;
		}
		bool StartObject() { return Enter(); }
		bool StartArray() { return Enter(); }
		bool EndObject(rapidjson::SizeType MemberCount)
		{
			--Depth;
			const SIZE_T FirstValue = Values.size() - MemberCount;
			const SIZE_T FirstKey = Keys.size() - MemberCount;
			TSharedPtr<FJsonObject> Object = MakeNode<FJsonObject>();
			// The entries live in the document's memory, which the object's node keeps alive.
			Object->Values.ReserveExternal(static_cast<int32>(MemberCount), [this](SIZE_T Bytes, SIZE_T Align) { return Arena->Allocate(Bytes, Align); });
			if (NamesAllDiffer(FirstKey, MemberCount))
			{
				// Equal names hash alike, so no name repeats.
				for (SIZE_T Index = 0; Index < MemberCount; ++Index)
				{
					FPendingKey& Key = Keys[FirstKey + Index];
					Object->Values.AddUniqueByHash(Key.Hash, MoveTemp(Key.Name), MoveTemp(Values[FirstValue + Index]));
				}
			}
			else
			{
				for (SIZE_T Index = 0; Index < MemberCount; ++Index)
				{
					// A repeated name replaces the earlier value in place.
					FPendingKey& Key = Keys[FirstKey + Index];
					Object->Values.AddByHash(Key.Hash, MoveTemp(Key.Name), MoveTemp(Values[FirstValue + Index]));
				}
			}
			Keys.resize(FirstKey);
			Values.resize(FirstValue);
			Values.push_back(Make<FJsonValueObject>(MoveTemp(Object)));
			return true;
		}
		bool EndArray(rapidjson::SizeType ElementCount)
		{
			--Depth;
			const SIZE_T First = Values.size() - ElementCount;
			TArray<TSharedPtr<FJsonValue>> Elements;
			Elements.Reserve(static_cast<int32>(ElementCount));
			for (SIZE_T Index = First; Index < Values.size(); ++Index)
			{
				Elements.Add(MoveTemp(Values[Index]));
			}
			Values.resize(First);
			Values.push_back(Make<FJsonValueArray>(MoveTemp(Elements)));
			return true;
		}

		// Whether no two of the Count names from First can be taken for one another: by the
		// names' groups when all are the document's names, else by their hashes.
		bool NamesAllDiffer(SIZE_T First, SIZE_T Count)
		{
			if (Count < 2)
			{
				return true;
			}
			if (GroupStamps.size() < Names.Num())
			{
				GroupStamps.resize(Names.Num() + 256, 0);
			}
			if (++Stamp == 0)
			{
				std::fill(GroupStamps.begin(), GroupStamps.end(), 0u);
				Stamp = 1;
			}
			const FPendingKey* const Pending = Keys.data() + First;
			for (SIZE_T Index = 0; Index < Count; ++Index)
			{
				const uint32 Group = Pending[Index].Group;
				if (Group == FNameCache::None)
				{
					return HashesAllDiffer(Pending, Count);
				}
				if (GroupStamps[Group] == Stamp)
				{
					return false;
				}
				GroupStamps[Group] = Stamp;
			}
			return true;
		}

		// Whether the Count hashes differ from each other, by an open-addressed table of at least
		// twice as many slots (reused across objects).
		bool HashesAllDiffer(const FPendingKey* Pending, SIZE_T Count)
		{
			if (Count < 2)
			{
				return true;
			}
			SIZE_T SlotCount = 16;
			while (SlotCount < Count * 2)
			{
				SlotCount *= 2;
			}
			if (HashSlots.size() < SlotCount)
			{
				HashSlots.resize(SlotCount);
			}
			// A slot holds the index of its hash plus one; zero is free.
			uint32* const Slots = HashSlots.data();
			std::fill(Slots, Slots + SlotCount, 0u);
			const SIZE_T Mask = SlotCount - 1;
			for (SIZE_T Index = 0; Index < Count; ++Index)
			{
				const uint32 Hash = Pending[Index].Hash;
				// The map's own hash may leave low bits alike; mix before taking a slot.
				SIZE_T Slot = static_cast<SIZE_T>((uint64(Hash) * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
				while (Slots[Slot] != 0)
				{
					if (Pending[Slots[Slot] - 1].Hash == Hash)
					{
						return false;
					}
					Slot = (Slot + 1) & Mask;
				}
				Slots[Slot] = static_cast<uint32>(Index + 1);
			}
			return true;
		}

		TSharedPtr<FJsonValue> TakeRoot() { return Values.size() == 1 ? MoveTemp(Values[0]) : TSharedPtr<FJsonValue>(); }
		EBuildError GetError() const { return Error; }
		// Where the error lies, or null to take the parser's offset.
		const char* GetErrorPosition() const { return ErrorPosition; }

		// How often a field's string values were found among the document's earlier ones.
		struct FSharingTally
		{
			uint32 Tries = 0;
			uint32 Found = 0;
		};
		static constexpr uint32 SharingTrial = 32;

		FSharingTally& TallyOf(uint32 Name)
		{
			if (Name == FNameCache::None)
			{
				return UnnamedTally;
			}
			if (Name >= Tallies.size())
			{
				Tallies.resize(Names.Num() + 64);
			}
			return Tallies[Name];
		}

		void AddNamedKey(uint32 Index)
		{
			FNameCache::FName& Name = Names[Index];
			Keys.push_back(FPendingKey{FNameCache::Copy(Name), Name.KeyHash, Name.Group});
		}

		bool PushNumber(int64 Value)
		{
			if (Value >= 0 && Value < JsonDetail::SharedIntegerLimit)
			{
				if (SharedIntegers == nullptr)
				{
					SharedIntegers = std::make_unique<FProcessValueBatch[]>(JsonDetail::SharedIntegerLimit);
				}
				Values.push_back(SharedIntegers[Value].Take(JsonDetail::SharedInteger(Value)));
			}
			else
			{
				PushShared(JsonDetail::FNumberAccess::EForm::Int64, static_cast<uint64>(Value), Value);
			}
			return true;
		}
		bool PushNumber(uint64 Value)
		{
			if (Value <= static_cast<uint64>(MAX_int64))
			{
				return PushNumber(static_cast<int64>(Value));
			}
			PushShared(JsonDetail::FNumberAccess::EForm::UInt64, Value, Value);
			return true;
		}
		bool PushNumber(double Value)
		{
			uint64 Bits;
			std::memcpy(&Bits, &Value, sizeof(Bits));
			PushShared(JsonDetail::FNumberAccess::EForm::Double, Bits, Value);
			return true;
		}
	private:
		template <typename T>
		void PushShared(JsonDetail::FNumberAccess::EForm Form, uint64 Bits, T Value)
		{
			// As for strings: looked for while the field's numbers were found often enough.
			FSharingTally& Tally = TallyOf(LastName);
			FBatchedReferences* Shared = nullptr;
			if (Tally.Tries < SharingTrial || Tally.Found * 4 >= Tally.Tries)
			{
				++Tally.Tries;
				Shared = Numbers.Find(static_cast<uint8>(Form), Bits);
			}
			if (Shared == nullptr)
			{
				Values.push_back(Make<FJsonValueNumber>(Value));
				return;
			}
			if (Shared->IsValid())
			{
				++Tally.Found;
				Values.push_back(Shared->Take());
				return;
			}
			Values.push_back(Shared->SetMade(Make<FJsonValueNumber>(Value)));
		}

		// The text of the number just parsed. While the parser hands over a number, the
		// caller's stream still stands at its first character (the parser works on a local
		// copy of the stream); should that ever differ, the stream stands right after it.
		bool FindNumberLiteral(const char*& OutStart, const char*& OutEnd) const
		{
			const char* Position = Begin + Stream.Tell();
			if (Position < End && (*Position == '-' || (*Position >= '0' && *Position <= '9')))
			{
				OutStart = Position;
				OutEnd = Position;
				while (OutEnd < End && IsNumberChar(*OutEnd))
				{
					++OutEnd;
				}
				return true;
			}
			OutEnd = Position;
			OutStart = Position;
			while (OutStart > Begin && IsNumberChar(OutStart[-1]))
			{
				--OutStart;
			}
			return OutStart != OutEnd;
		}

		template <typename T, typename... ArgTypes>
		TSharedPtr<T> MakeNode(ArgTypes&&... Args)
		{
			// Nothing to give back on the way: the node is counted in the arena once carved.
			static_assert(std::is_nothrow_constructible_v<T, ArgTypes&&...>);
			void* const Memory = Arena->AllocateNode(sizeof(T), alignof(T));
			return JsonDetail::FNodeAccess::AdoptArenaNode(::new (Memory) T(Forward<ArgTypes>(Args)...));
		}
		template <typename T, typename... ArgTypes>
		TSharedPtr<FJsonValue> Make(ArgTypes&&... Args)
		{
			return MakeNode<T>(Forward<ArgTypes>(Args)...);
		}

		bool Enter()
		{
			if (++Depth > DepthLimit)
			{
				if (DepthLimit < FJsonReader::MaxDepth)
				{
					return Fail(EBuildError::TooDeepForRecursion, nullptr);
				}
				// The parser calls us with the stream on the opening bracket, which is the offset
				// it reports as well.
				return Fail(EBuildError::TooDeep, nullptr);
			}
			return true;
		}

		bool Fail(EBuildError InError, const char* Position = nullptr)
		{
			Error = InError;
			ErrorPosition = Position;
			return false;
		}

		// While the parser hands over a string or a number, the caller's stream still stands at
		// the token's first character (the parser works on a local copy of it).
		const char* TokenStart() const
		{
			const char* Position = Begin + Stream.Tell();
			return Position < End ? Position : nullptr;
		}

		// The string being handed over, in the text itself when it is written there as is (no
		// escapes), or null. The parser's copy was just written a byte at a time, and reading
		// it by words (to hash, compare and copy it) would stall on every load; and a string
		// without escapes holds no escaped surrogate.
		const char* FindVerbatim(SIZE_T Length) const
		{
			const char* const Quote = TokenStart();
			// No backslash among Length bytes after the opening quote means those bytes are the
			// string as decoded (a quote among them would have ended it sooner); the closing
			// quote right after them means the string ends there.
			if (Quote == nullptr || *Quote != '"' || static_cast<SIZE_T>(End - Quote) <= Length + 1 || Quote[Length + 1] != '"')
			{
				return nullptr;
			}
			const char* const Text = Quote + 1;
			return HasBackslash(Text, Length) ? nullptr : Text;
		}

		static bool HasBackslash(const char* Text, SIZE_T Length)
		{
			auto HasInWord = [](uint64 Word)
			{
				// A zero byte in Word ^ "\\\\\\\\" (exact: no byte is taken for zero wrongly).
				const uint64 X = Word ^ 0x5C5C5C5C5C5C5C5Cull;
				return ((X - 0x0101010101010101ull) & ~X & 0x8080808080808080ull) != 0;
			};
			if (Length >= 8)
			{
				SIZE_T Index = 0;
				for (; Index + 8 <= Length; Index += 8)
				{
					uint64 Word;
					std::memcpy(&Word, Text + Index, 8);
					if (HasInWord(Word))
					{
						return true;
					}
				}
				uint64 Last;
				std::memcpy(&Last, Text + Length - 8, 8);
				return HasInWord(Last);
			}
			for (SIZE_T Index = 0; Index < Length; ++Index)
			{
				if (Text[Index] == '\\')
				{
					return true;
				}
			}
			return false;
		}

		// The power of ten of the first significant digit of a valid JSON number literal.
		static int64 DecimalOrder(const char* P, const char* E)
		{
			if (P != E && *P == '-')
			{
				++P;
			}
			int64 IntegerDigits = 0;
			int64 Order = 0;
			bool bFound = false;
			for (; P != E && *P >= '0' && *P <= '9'; ++P)
			{
				if (bFound || *P != '0')
				{
					bFound = true;
					++IntegerDigits;
				}
			}
			if (bFound)
			{
				Order = IntegerDigits - 1;
			}
			if (P != E && *P == '.')
			{
				int64 Position = 0;
				for (++P; P != E && *P >= '0' && *P <= '9'; ++P)
				{
					--Position;
					if (!bFound && *P != '0')
					{
						bFound = true;
						Order = Position;
					}
				}
			}
			int64 Exponent = 0;
			if (P != E && (*P == 'e' || *P == 'E'))
			{
				++P;
				const bool bNegative = P != E && *P == '-';
				if (P != E && (*P == '-' || *P == '+'))
				{
					++P;
				}
				for (; P != E && *P >= '0' && *P <= '9'; ++P)
				{
					// Saturates well beyond any double's range.
					Exponent = std::min<int64>(Exponent * 10 + (*P - '0'), 1000000000);
				}
				Exponent = bNegative ? -Exponent : Exponent;
			}
			return Order + Exponent;
		}

		// Validated input cannot hold an encoded surrogate (ED A0..BF), so one in the decoded
		// text came from an unpaired low-surrogate escape, which the parser lets through.
		static bool HasEncodedSurrogate(const char* Text, rapidjson::SizeType Length)
		{
			const unsigned char* P = reinterpret_cast<const unsigned char*>(Text);
			const unsigned char* const E = P + Length;
			while (P != E)
			{
				// Plain ASCII, the usual text, eight bytes at a time.
				if (E - P >= 8)
				{
					uint64 Word;
					std::memcpy(&Word, P, 8);
					if ((Word & 0x8080808080808080ull) == 0)
					{
						P += 8;
						continue;
					}
				}
				if (*P == 0xED && P + 1 < E && P[1] >= 0xA0)
				{
					return true;
				}
				++P;
			}
			return false;
		}

		// The escape of the unpaired surrogate in the string whose opening quote the stream
		// stands at, or null when it cannot be told.
		const char* FindLoneSurrogateEscape() const
		{
			const char* P = TokenStart();
			if (P == nullptr || *P != '"')
			{
				return nullptr;
			}
			for (++P; P < End && *P != '"';)
			{
				if (*P != '\\')
				{
					++P;
					continue;
				}
				const int32 Unit = EscapeUnit(P, End);
				if (Unit >= 0xD800 && Unit <= 0xDBFF)
				{
					P += 12; // a high surrogate the parser accepted comes with its low half
				}
				else if (Unit >= 0xDC00 && Unit <= 0xDFFF)
				{
					return P;
				}
				else
				{
					P += Unit >= 0 ? 6 : 2;
				}
			}
			return nullptr;
		}

		const rapidjson::StringStream& Stream;
		const char* const Begin;
		const char* const End;
		const int32 DepthLimit;
		std::vector<TSharedPtr<FJsonValue>> Values;
		std::vector<FPendingKey> Keys;
		std::vector<uint32> HashSlots;
		// By name group: the stamp of the last object whose names were checked and held it.
		std::vector<uint32> GroupStamps;
		uint32 Stamp = 0;
		// The name of the field last opened; a string value (or one in an array) is its.
		uint32 LastName = FNameCache::None;
		std::vector<FSharingTally> Tallies;
		FSharingTally UnnamedTally;
		FNameCache Names;
		FStringCache Strings;
		FNumberCache Numbers;
		// The process's shared null, booleans and small integers (counts, codes) in batches,
		// the integers' made at the first.
		FProcessValueBatch SharedNull;
		FProcessValueBatch SharedTrue;
		FProcessValueBatch SharedFalse;
		std::unique_ptr<FProcessValueBatch[]> SharedIntegers;
		JsonDetail::FArena* const Arena;
		int32 Depth = 0;
		EBuildError Error = EBuildError::None;
		const char* ErrorPosition = nullptr;
	};

	// Reads a well-formed document in one pass over the text, straight into the DOM builder.
	// It takes only what is plainly valid and gives up on anything else: errors, and the rare
	// forms whose reading the parser above decides (escaped surrogates not in pairs, numbers near
	// the ends of their ranges, nesting beyond the limit). The parser above then reads the
	// document again and tells its error, so every document reads, and every error is told, one
	// way. Beside the parser's own work it saves copying each string out of the text, reading
	// each number twice, and finding again in the text what the parser has just read.
	class FDirectParser
	{
	public:
		// Text ends with a zero byte at End and keeps FJsonReader::Slack readable bytes after it.
		FDirectParser(FDomBuilder& InBuilder, const char* InBegin, const char* InEnd) : Builder(InBuilder), P(InBegin), End(InEnd) {}

		// True when the whole text was one value, now the builder's root.
		bool Parse()
		{
			struct FOpen
			{
				uint32 Count;
				// The shape row of the objects it holds (for an object, its own).
				uint32 Row;
				bool bObject;
			};
			FOpen Open[FJsonReader::MaxDepth];
			int32 Depth = 0;

		Value:
			SkipBlanks();
			switch (*P)
			{
			case '{':
			case '[':
			{
				const bool bObject = *P == '{';
				if (Depth == FJsonReader::MaxDepth || !(bObject ? Builder.StartObject() : Builder.StartArray()))
				{
					return false;
				}
				++P;
				SkipBlanks();
				if (*P == (bObject ? '}' : ']'))
				{
					++P;
					bObject ? Builder.EndObject(0) : Builder.EndArray(0);
					goto Next;
				}
				Open[Depth] = FOpen{0, RowFor(Open, Depth), bObject};
				++Depth;
				if (bObject)
				{
					goto Name;
				}
				goto Value;
			}
			case '"':
			{
				const char* Text;
				SIZE_T Length;
				if (!ReadString(Text, Length))
				{
					return false;
				}
				Builder.AddString(Text, Length);
				goto Next;
			}
			case 't':
				if (!Literal("true", 4))
				{
					return false;
				}
				Builder.Bool(true);
				goto Next;
			case 'f':
				if (!Literal("false", 5))
				{
					return false;
				}
				Builder.Bool(false);
				goto Next;
			case 'n':
				if (!Literal("null", 4))
				{
					return false;
				}
				Builder.Null();
				goto Next;
			default:
				if (!ReadNumber())
				{
					return false;
				}
				goto Next;
			}

		Name:
			{
				if (*P != '"')
				{
					return false;
				}
				const char* Text;
				SIZE_T Length;
				if (!ReadString(Text, Length))
				{
					return false;
				}
				const FOpen& Container = Open[Depth - 1];
				if (Container.Count < ShapeFields)
				{
					if (Shapes.empty())
					{
						Shapes.assign((1u << ShapeRowBits) * ShapeFields, FNameCache::None);
					}
					// Objects of one kind list their names in one order: the name the last
					// object of this shape had here is most likely this one.
					uint32& Guess = Shapes[Container.Row * ShapeFields + Container.Count];
					if (!Builder.AddKeyIfNamed(Guess, Text, Length))
					{
						Guess = Builder.AddKey(Text, Length);
					}
				}
				else
				{
					Builder.AddKey(Text, Length);
				}
				SkipBlanks();
				if (*P != ':')
				{
					return false;
				}
				++P;
				goto Value;
			}

		Next:
			if (Depth == 0)
			{
				SkipBlanks();
				return P == End;
			}
			{
				FOpen& Container = Open[Depth - 1];
				++Container.Count;
				SkipBlanks();
				if (*P == ',')
				{
					++P;
					SkipBlanks();
					if (Container.bObject)
					{
						goto Name;
					}
					goto Value;
				}
				if (*P == (Container.bObject ? '}' : ']'))
				{
					++P;
					if (Container.bObject)
					{
						Builder.EndObject(Container.Count);
					}
					else
					{
						Builder.EndArray(Container.Count);
					}
					--Depth;
					goto Next;
				}
				return false;
			}
		}

	private:
		// Where a container opened at Depth finds the names its objects had before: by the
		// name of the field that holds it, or, in an array, as the array's other objects.
		template <typename FOpen>
		uint32 RowFor(const FOpen* Open, int32 Depth) const
		{
			if (Depth == 0)
			{
				return 0;
			}
			const FOpen& Parent = Open[Depth - 1];
			if (!Parent.bObject)
			{
				return Parent.Row;
			}
			const uint32 Mixed = (Builder.GetLastName() ^ (static_cast<uint32>(Depth) << 24)) * 0x9E3779B1u;
			return Mixed >> (32 - ShapeRowBits);
		}

		// Loops work on a local pointer: the text's chars may alias the member, which would
		// store it on every step.
		void SkipBlanks()
		{
			const char* At = P;
			while (static_cast<unsigned char>(*At) <= ' ' && (*At == ' ' || *At == '\n' || *At == '\r' || *At == '\t'))
			{
				++At;
			}
			P = At;
		}

		bool Literal(const char* Word, SIZE_T Length)
		{
			// The zero byte at the end stops the compare inside the spare bytes.
			if (std::memcmp(P, Word, Length) != 0)
			{
				return false;
			}
			P += Length;
			return true;
		}

		// The first quote, backslash or control character at or after From (the zero byte at the
		// end is one). Notes in bNonAscii whether a byte on the way (or a few after) is not ASCII.
		[[gnu::always_inline]] const char* FindSpecial(const char* From)
		{
#if defined(__SSE2__)
			const __m128i Quote = _mm_set1_epi8('"');
			const __m128i Backslash = _mm_set1_epi8('\\');
			const __m128i LastControl = _mm_set1_epi8(0x1F);
			int HighBits = 0;
			for (;; From += 16)
			{
				const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
				const __m128i Special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(Bytes, Quote), _mm_cmpeq_epi8(Bytes, Backslash)),
					_mm_cmpeq_epi8(_mm_min_epu8(Bytes, LastControl), Bytes));
				HighBits |= _mm_movemask_epi8(Bytes);
				if (const int Mask = _mm_movemask_epi8(Special))
				{
					bNonAscii |= HighBits != 0;
					return From + __builtin_ctz(static_cast<unsigned>(Mask));
				}
			}
#else
			while (*From != '"' && *From != '\\' && static_cast<unsigned char>(*From) >= 0x20)
			{
				bNonAscii |= static_cast<unsigned char>(*From) >= 0x80;
				++From;
			}
			return From;
#endif
		}

		// The string whose opening quote P stands at: its text in the document when written
		// without escapes, else decoded into Decoded.
		// Text outside strings is ASCII or not taken, so the document's UTF-8 is checked here,
		// string by string, and only where a string is not plain ASCII.
		[[gnu::always_inline]] bool ReadString(const char*& OutText, SIZE_T& OutLength)
		{
			const char* const Start = P + 1;
			bNonAscii = false;
			const char* const Stop = FindSpecial(Start);
			if (*Stop == '"' && !bNonAscii)
			{
				// Plain ASCII as written: the usual name or value.
				OutText = Start;
				OutLength = static_cast<SIZE_T>(Stop - Start);
				P = Stop + 1;
				return true;
			}
			return ReadOtherString(Start, Stop, OutText, OutLength);
		}

		// A string with other text than plain ASCII, or escapes, from Start (after the quote);
		// Stop is the first quote, backslash or control character.
		[[gnu::noinline]] bool ReadOtherString(const char* const Start, const char* Stop, const char*& OutText, SIZE_T& OutLength)
		{
			if (*Stop == '"')
			{
				if (!IsUtf8(Start, Stop))
				{
					return false;
				}
				OutText = Start;
				OutLength = static_cast<SIZE_T>(Stop - Start);
				P = Stop + 1;
				return true;
			}
			Decoded.clear();
			const char* Run = Start;
			for (;;)
			{
				Decoded.append(Run, static_cast<SIZE_T>(Stop - Run));
				if (*Stop == '"')
				{
					break;
				}
				if (*Stop != '\\')
				{
					return false;
				}
				char Plain;
				switch (Stop[1])
				{
				case '"': Plain = '"'; break;
				case '\\': Plain = '\\'; break;
				case '/': Plain = '/'; break;
				case 'b': Plain = '\b'; break;
				case 'f': Plain = '\f'; break;
				case 'n': Plain = '\n'; break;
				case 'r': Plain = '\r'; break;
				case 't': Plain = '\t'; break;
				case 'u':
				{
					// A high half must come with its low half; a lone half is the parser's to tell.
					const int32 Unit = EscapeUnit(Stop, End);
					if (Unit < 0 || JsonUtf::IsLowSurrogate(static_cast<char16_t>(Unit)))
					{
						return false;
					}
					char16_t Units[2] = {static_cast<char16_t>(Unit), 0};
					SIZE_T NumUnits = 1;
					Stop += 6;
					if (JsonUtf::IsHighSurrogate(Units[0]))
					{
						const int32 Low = EscapeUnit(Stop, End);
						if (Low < 0 || !JsonUtf::IsLowSurrogate(static_cast<char16_t>(Low)))
						{
							return false;
						}
						Units[1] = static_cast<char16_t>(Low);
						NumUnits = 2;
						Stop += 6;
					}
					JsonUtf::AppendUtf8(std::u16string_view(Units, NumUnits), Decoded);
					Run = Stop;
					Stop = FindSpecial(Stop);
					continue;
				}
				default: return false;
				}
				Decoded.push_back(Plain);
				Run = Stop + 2;
				Stop = FindSpecial(Run);
			}
			if (bNonAscii && !IsUtf8(Start, Stop))
			{
				return false;
			}
			OutText = Decoded.data();
			OutLength = Decoded.size();
			P = Stop + 1;
			return true;
		}

		// Escapes are ASCII, so the text as written is UTF-8 exactly when what it reads as is.
		static bool IsUtf8(const char* From, const char* To)
		{
			const std::string_view Text(From, static_cast<SIZE_T>(To - From));
			return JsonUtf::FindInvalidUtf8(Text) == Text.size();
		}

		static bool IsDigit(char C) { return static_cast<unsigned char>(C - '0') < 10; }

		// A number as JSON writes it. Integers that fit 64 bits are read here; other numbers are
		// converted as the parser above converts them, and what lies near or beyond the range of
		// a double (where that parser decides) is left to it.
		bool ReadNumber()
		{
			const char* const Start = P;
			const char* At = Start;
			const bool bNegative = *At == '-';
			At += bNegative ? 1 : 0;
			uint64 Value = 0;
			if (*At == '0')
			{
				++At;
			}
			else if (IsDigit(*At) && *At != '0')
			{
				// Nineteen digits cannot overflow; a twentieth may, and beyond 64 bits only the
				// parser above tells what the number is.
				const char* const Digits = At;
				while (IsDigit(*At) && At - Digits < 19)
				{
					Value = Value * 10 + static_cast<uint64>(*At - '0');
					++At;
				}
				if (IsDigit(*At))
				{
					if (__builtin_mul_overflow(Value, uint64(10), &Value) || __builtin_add_overflow(Value, static_cast<uint64>(*At - '0'), &Value) ||
						IsDigit(At[1]))
					{
						return false;
					}
					++At;
				}
			}
			else
			{
				return false;
			}
			bool bInteger = true;
			if (*At == '.')
			{
				bInteger = false;
				++At;
				if (!IsDigit(*At))
				{
					return false;
				}
				while (IsDigit(*At))
				{
					++At;
				}
			}
			if (*At == 'e' || *At == 'E')
			{
				bInteger = false;
				++At;
				const bool bNegativeExponent = *At == '-';
				if (*At == '-' || *At == '+')
				{
					++At;
				}
				if (!IsDigit(*At))
				{
					return false;
				}
				int32 Exponent = 0;
				while (IsDigit(*At))
				{
					Exponent = std::min(Exponent * 10 + (*At - '0'), 100000);
					++At;
				}
				if (!bNegativeExponent && Exponent > MaxPlainExponent)
				{
					return false;
				}
			}
			P = At;
			if (!bInteger)
			{
				if (At - Start > MaxPlainNumberLength)
				{
					return false;
				}
				double Double = 0.0;
				const std::from_chars_result Result = std::from_chars(Start, At, Double);
				if (Result.ec != std::errc() || Result.ptr != At)
				{
					return false;
				}
				return Builder.PushNumber(Double);
			}
			if (!bNegative)
			{
				return Builder.PushNumber(Value);
			}
			if (Value == 0)
			{
				// "-0" is a negative zero, which an integer cannot hold.
				return Builder.PushNumber(-0.0);
			}
			if (Value > static_cast<uint64>(MAX_int64) + 1)
			{
				return false;
			}
			return Builder.PushNumber(static_cast<int64>(0 - Value));
		}

		// Well inside what the parser above takes without a range error.
		static constexpr int32 MaxPlainExponent = 280;
		static constexpr int64 MaxPlainNumberLength = 64;

		static constexpr uint32 ShapeRowBits = 6;
		static constexpr uint32 ShapeFields = 32;

		FDomBuilder& Builder;
		const char* P;
		const char* const End;
		std::string Decoded;
		bool bNonAscii = false;
		// By shape row and field position: the index of the name last found there.
		std::vector<uint32> Shapes;
	};

	// The last non-blank character before Offset, or -1.
	int64 PreviousNonBlank(const std::string& Text, int64 Offset)
	{
		for (int64 Index = Offset - 1; Index >= 0; --Index)
		{
			const char C = Text[static_cast<SIZE_T>(Index)];
			if (C != ' ' && C != '\t' && C != '\r' && C != '\n')
			{
				return Index;
			}
		}
		return -1;
	}

	const TCHAR* DescribeKind(EJson Type)
	{
		switch (Type)
		{
		case EJson::Object: return TEXT("an object");
		case EJson::Array: return TEXT("an array");
		case EJson::String: return TEXT("a string");
		case EJson::Number: return TEXT("a number");
		case EJson::Boolean: return TEXT("a boolean");
		case EJson::Null: return TEXT("null");
		case EJson::None: break;
		}
		return TEXT("no value");
	}

	const TCHAR* DescribeBuildError(EBuildError Error)
	{
		switch (Error)
		{
		case EBuildError::TooDeep:
		case EBuildError::TooDeepForRecursion: return TEXT("Containers nested too deeply");
		case EBuildError::IntegerOutOfRange: return TEXT("Integer outside the 64-bit range");
		case EBuildError::NumberOutOfRange: return TEXT("Number outside the range of a double");
		case EBuildError::LoneSurrogate: return TEXT("Unpaired surrogate in a \\u escape");
		case EBuildError::None: break;
		}
		return TEXT("Parse stopped");
	}
}

FJsonReader::FJsonReader(const FString& JsonText) : bFromText(true)
{
	const std::u16string_view Text = JsonText.GetView();
	const SIZE_T Size = JsonUtf::Utf8Length(Text);
	Utf8.reserve(Size + Slack);
	Utf8.resize(Size);
	JsonUtf::EncodeUtf8(Text, Utf8.data());
}

FJsonReader::FJsonReader(std::string Utf8Text) : Utf8(MoveTemp(Utf8Text))
{
	Utf8.reserve(Utf8.size() + Slack);
}

void FJsonReader::SetError(const FString& Description, int64 Offset)
{
	ErrorOffset = Offset;
	ErrorMessage = FString::Printf(TEXT("%s at offset %lld"), *Description, static_cast<long long>(Offset));
}

bool FJsonReader::Read(TSharedPtr<FJsonValue>& OutValue, EJson RequiredType, bool bDirect)
{
	ErrorMessage.Empty();
	ErrorOffset = -1;

	// std::string keeps a terminating zero, which is where the parsers see the end; the
	// constructors left Slack spare bytes after it for the 16-byte reads.
	check(Utf8.capacity() >= Utf8.size() + Slack);
	const char* const Begin = Utf8.c_str();
	const char* const End = Begin + Utf8.size();
	TSharedPtr<FJsonValue> Root;
	{
		rapidjson::StringStream Unused(Begin);
		FDomBuilder Direct(Unused, Begin, End, FJsonReader::MaxDepth);
		if (bDirect && FDirectParser(Direct, Begin, End).Parse())
		{
			Root = Direct.TakeRoot();
		}
	}
	// Whatever the direct reading did not take is read by the parser, which tells the error.
	if (!Root.IsValid())
	{
		const SIZE_T Invalid = JsonUtf::FindInvalidUtf8(Utf8);
		if (Invalid != Utf8.size())
		{
			// Text handed over as a string can only be wrong through an unpaired surrogate.
			SetError(bFromText ? TEXT("Unpaired surrogate in the text") : TEXT("Invalid UTF-8"), static_cast<int64>(Invalid));
			return false;
		}
		rapidjson::StringStream Stream(Begin);
		std::optional<FDomBuilder> Builder;
		Builder.emplace(Stream, Begin, End, MaxRecursiveDepth);
		rapidjson::Reader Parser;
		rapidjson::ParseResult Result = Parser.Parse<RecursiveParseFlags>(Stream, *Builder);
		if (Result.IsError())
		{
			Builder.reset();
			Stream = rapidjson::StringStream(Begin);
			Builder.emplace(Stream, Begin, End, FJsonReader::MaxDepth);
			Result = Parser.Parse<ParseFlags>(Stream, *Builder);
		}

		if (Result.IsError())
		{
			int64 Offset = static_cast<int64>(Result.Offset());
			const int64 Size = static_cast<int64>(Utf8.size());
			const TCHAR* Description = TEXT("Syntax error");
			const rapidjson::ParseErrorCode Code = Result.Code();
			const char AtOffset = Offset < Size ? Utf8[static_cast<SIZE_T>(Offset)] : '\0';
			const int64 Previous = PreviousNonBlank(Utf8, Offset);
			const bool bAfterComma = Previous >= 0 && Utf8[static_cast<SIZE_T>(Previous)] == ',';

			if (Code == rapidjson::kParseErrorTermination)
			{
				Description = DescribeBuildError(Builder->GetError());
				if (Builder->GetErrorPosition() != nullptr)
				{
					Offset = Builder->GetErrorPosition() - Begin;
				}
			}
			else if (Code == rapidjson::kParseErrorDocumentEmpty)
			{
				Description = TEXT("No JSON value in the input (it is empty or blank)");
			}
			else if (Offset >= Size)
			{
				Description = TEXT("Unexpected end of input");
			}
			else if (bAfterComma && ((Code == rapidjson::kParseErrorValueInvalid && AtOffset == ']') ||
										(Code == rapidjson::kParseErrorObjectMissName && AtOffset == '}')))
			{
				Description = TEXT("Trailing comma");
				Offset = Previous;
			}
			else
			{
				switch (Code)
				{
				case rapidjson::kParseErrorDocumentRootNotSingular: Description = TEXT("Unexpected text after the JSON value"); break;
				case rapidjson::kParseErrorValueInvalid: Description = TEXT("Invalid value"); break;
				case rapidjson::kParseErrorObjectMissName: Description = TEXT("Expected a field name in double quotes"); break;
				case rapidjson::kParseErrorObjectMissColon: Description = TEXT("Expected ':' after a field name"); break;
				case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: Description = TEXT("Expected ',' or '}' after an object field"); break;
				case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: Description = TEXT("Expected ',' or ']' after an array element"); break;
				case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: Description = TEXT("Invalid \\u escape (four hex digits expected)"); break;
				case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: Description = TEXT("Unpaired surrogate in a \\u escape"); break;
				case rapidjson::kParseErrorStringEscapeInvalid:
					Description = AtOffset == '\\' ? TEXT("Invalid escape in a string") : TEXT("Unescaped control character in a string");
					break;
				case rapidjson::kParseErrorStringMissQuotationMark: Description = TEXT("Unescaped control character in a string"); break;
				case rapidjson::kParseErrorNumberTooBig: Description = TEXT("Number outside the range of a double"); break;
				case rapidjson::kParseErrorNumberMissFraction: Description = TEXT("Expected digits after the decimal point"); break;
				case rapidjson::kParseErrorNumberMissExponent: Description = TEXT("Expected digits in the exponent"); break;
				default: break;
				}
			}
			SetError(Description, Offset);
			return false;
		}

		// The parser stops at a zero byte; anything after it is left over.
		const int64 Consumed = static_cast<int64>(Stream.Tell());
		if (Consumed != static_cast<int64>(Utf8.size()))
		{
			SetError(TEXT("Unexpected text after the JSON value"), Consumed);
			return false;
		}

		Root = Builder->TakeRoot();
		if (!Root.IsValid())
		{
			SetError(TEXT("Syntax error"), 0);
			return false;
		}
	}
	if (RequiredType != EJson::None && Root->Type != RequiredType)
	{
		SIZE_T First = 0;
		while (First < Utf8.size() && (Utf8[First] == ' ' || Utf8[First] == '\t' || Utf8[First] == '\r' || Utf8[First] == '\n'))
		{
			++First;
		}
		SetError(FString::Printf(TEXT("Expected %s at the top level but found %s"), DescribeKind(RequiredType), DescribeKind(Root->Type)),
				 static_cast<int64>(First));
		return false;
	}
	OutValue = MoveTemp(Root);
	return true;
}
