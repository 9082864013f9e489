/*
 * Implements the nodes of a JSON tree: how they are counted, destroyed, read and compared. The As
 * getters call the TryGet methods, which fail in the base class and are overridden by the kinds
 * that hold such data, and fall back to a zero, empty or null result. Strings are kept as UTF-8
 * and numbers in one of three forms, both converted when read. When the last reference goes,
 * DestroyValue ends the node, and arrays pass children to a per-thread queue, so deep nesting is
 * released by a loop instead of nested calls. Nodes for null, the booleans and small integers are
 * made once and shared.
 */
#include "Dom/JsonValue.h"

#include "Dom/JsonObject.h"
#include "JsonArena.h"
#include "JsonPrivate.h"
#include "JsonUtf.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

const TCHAR* LexToString(EJson Type)
{
	switch (Type)
	{
	case EJson::None: return TEXT("None");
	case EJson::Null: return TEXT("Null");
	case EJson::String: return TEXT("String");
	case EJson::Number: return TEXT("Number");
	case EJson::Boolean: return TEXT("Boolean");
	case EJson::Array: return TEXT("Array");
	case EJson::Object: return TEXT("Object");
	}
	// Reached only by a number cast to EJson that matches none of the cases.
	return TEXT("Unknown");
}

namespace JsonDetail
{
	namespace
	{
		// The state of the outermost release queue now active on this thread, or null when there
		// is none. Being per thread, it needs no lock.
		thread_local void* GPendingRelease = nullptr;
	}

	FReleaseQueue::FReleaseQueue()
	{
		// The first queue on a thread builds its state in place and becomes the owner. Queues made
		// while it lives, as when a nested array is destroyed, leave their Local unconstructed and
		// add to the owner's state instead.
		if (GPendingRelease == nullptr)
		{
			::new (static_cast<void*>(&Local)) FState();
			GPendingRelease = &Local;
			bOwner = true;
		}
		Target = static_cast<FState*>(GPendingRelease);
	}

	FReleaseQueue::~FReleaseQueue()
	{
		if (!bOwner)
		{
			// The outermost queue on this thread releases what was added here.
			return;
		}
		// Runs until nothing is left, because each release may add more. A chain of 100000 nested
		// arrays is thus undone one level per turn, with no growth of the call stack.
		while (!Local.Pending.empty())
		{
			// Moved out and popped before it is released, since the release may add to Pending and
			// move its elements.
			TSharedPtr<FJsonValue> Value = MoveTemp(Local.Pending.back());
			Local.Pending.pop_back();
			// A container destroyed here adds its own container children to Pending.
			Value.Reset();
		}
		// Left until the loop has ended and no more values are being destroyed. A slot stands for
		// Count shares of one string block, given back in a single call.
		if (Local.Names != nullptr)
		{
			for (SIZE_T Index = 0; Index < NumNameSlots; ++Index)
			{
				const FNameShares& Slot = Local.Names[Index];
				if (Slot.Block != nullptr)
				{
					FString::ReleaseShares(Slot.Block, Slot.Count);
				}
			}
		}
		// Cleared only after the loop, so that queues made during it still joined this one, and
		// before the state is destroyed, so that a later queue does not attach to a dead one.
		// Local is destroyed by hand because it was built by hand.
		GPendingRelease = nullptr;
		Local.~FState();
	}

	void DestroyValue(const FJsonValue* Value)
	{
		// Storage decides how the memory goes back: an arena node must not reach delete, as it was
		// not allocated on its own.
		if (Value->Storage == ENodeStorage::Arena)
		{
			// Most of a document's nodes hold nothing: their memory just goes back, which
			// saves an indirect call per node on releasing a large tree.
			if (FNodeAccess::HoldsOthers(*Value))
			{
				Value->~FJsonValue();
			}
			// Comes after the destructor, which still needs the node's memory.
			FArena::ReleaseNodeAt(Value);
		}
		else
		{
			delete Value;
		}
	}

	const TSharedPtr<FJsonValue>& SharedNull()
	{
		// Never destroyed, so that no static destructor can outlive it.
		static const TSharedPtr<FJsonValue>* const Null = new TSharedPtr<FJsonValue>(MakeShared<FJsonValueNull>());
		return *Null;
	}

	const TSharedPtr<FJsonValue>& SharedBool(bool bValue)
	{
		static const TSharedPtr<FJsonValue>* const True = new TSharedPtr<FJsonValue>(MakeShared<FJsonValueBoolean>(true));
		static const TSharedPtr<FJsonValue>* const False = new TSharedPtr<FJsonValue>(MakeShared<FJsonValueBoolean>(false));
		return bValue ? *True : *False;
	}

	// Value must lie from 0 to SharedIntegerLimit - 1; the caller tests the range before asking.
	// The whole table is filled on the first call.
	const TSharedPtr<FJsonValue>& SharedInteger(int64 Value)
	{
		check(Value >= 0 && Value < SharedIntegerLimit);
		static const TSharedPtr<FJsonValue>* const Integers = []
		{
			TSharedPtr<FJsonValue>* const Made = new TSharedPtr<FJsonValue>[SharedIntegerLimit];
			for (int64 Index = 0; Index < SharedIntegerLimit; ++Index)
			{
				Made[Index] = MakeShared<FJsonValueNumber>(Index);
			}
			return Made;
		}();
		return Integers[Value];
	}

	namespace
	{
		// AsArray returns this by reference for values that are not arrays, so it is never
		// destroyed.
		const TArray<TSharedPtr<FJsonValue>>& EmptyArray()
		{
			static const TArray<TSharedPtr<FJsonValue>>* const Empty = new TArray<TSharedPtr<FJsonValue>>();
			return *Empty;
		}

		const TSharedPtr<FJsonObject>& NullObject()
		{
			static const TSharedPtr<FJsonObject>* const Null = new TSharedPtr<FJsonObject>();
			return *Null;
		}
	}

	const TArray<TSharedPtr<FJsonValue>>& GetEmptyArray() { return EmptyArray(); }
	const TSharedPtr<FJsonObject>& GetNullObject() { return NullObject(); }
}

// --- FJsonValue ----------------------------------------------------------------------------------

static_assert(sizeof(TSharedPtr<FJsonValue>) == sizeof(void*) && sizeof(TSharedPtr<FJsonObject>) == sizeof(void*));

void InObjectAddReference(const FJsonValue* Value)
{
	// Relaxed order is enough: a new reference is made from one that already exists, so the node
	// is alive and nothing has to be published.
	Value->ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

void InObjectReleaseReference(const FJsonValue* Value)
{
	// True only for the caller that gave up the last reference, so the node is destroyed once.
	if (JsonDetail::ReleaseCountWord(Value->ReferenceCount, Value))
	{
		JsonDetail::DestroyValue(Value);
	}
}

uint32 InObjectReferenceCount(const FJsonValue* Value)
{
	// The count shares its word with a flag bit, which is masked off. With other threads at work
	// the result may be out of date as soon as it is read.
	return Value->ReferenceCount.load(std::memory_order_acquire) & ~SharedPointerInternals::WatchedFlag;
}

std::atomic<uint32>& InObjectCountWord(const FJsonValue* Value)
{
	// The raw word, flag bit included, unlike the count above.
	return Value->ReferenceCount;
}

// A failed TryGetNumber writes nothing, so the preset 0.0 is the answer for a value that is not a
// number. AsString and AsBool work in the same way.
double FJsonValue::AsNumber() const
{
	double Number = 0.0;
	TryGetNumber(Number);
	return Number;
}

FString FJsonValue::AsString() const
{
	FString String;
	TryGetString(String);
	return String;
}

bool FJsonValue::AsBool() const
{
	bool bValue = false;
	TryGetBool(bValue);
	return bValue;
}

// The reference points into this node, or at the shared empty array on failure, so the node must
// be kept alive while the result is in use.
const TArray<TSharedPtr<FJsonValue>>& FJsonValue::AsArray() const
{
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	return TryGetArray(Array) ? *Array : JsonDetail::GetEmptyArray();
}

const TSharedPtr<FJsonObject>& FJsonValue::AsObject() const
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	return TryGetObject(Object) ? *Object : JsonDetail::GetNullObject();
}

// The answers of a kind that does not hold the type asked for. They leave the argument untouched,
// which the As getters and the record reader rely on to keep their defaults.
bool FJsonValue::TryGetString(FString&) const { return false; }
bool FJsonValue::TryGetNumber(double&) const { return false; }
bool FJsonValue::TryGetNumber(float&) const { return false; }
bool FJsonValue::TryGetNumber(int8&) const { return false; }
bool FJsonValue::TryGetNumber(int16&) const { return false; }
bool FJsonValue::TryGetNumber(int32&) const { return false; }
bool FJsonValue::TryGetNumber(int64&) const { return false; }
bool FJsonValue::TryGetNumber(uint8&) const { return false; }
bool FJsonValue::TryGetNumber(uint16&) const { return false; }
bool FJsonValue::TryGetNumber(uint32&) const { return false; }
bool FJsonValue::TryGetNumber(uint64&) const { return false; }
bool FJsonValue::TryGetBool(bool&) const { return false; }
bool FJsonValue::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*&) const { return false; }
bool FJsonValue::TryGetObject(const TSharedPtr<FJsonObject>*&) const { return false; }

namespace
{
	using FNumberAccess = JsonDetail::FNumberAccess;

	// Compares by value across forms, so an integer 5 equals a double 5.0.
	bool NumbersEqual(const FJsonValueNumber& A, const FJsonValueNumber& B)
	{
		using EForm = FNumberAccess::EForm;
		const EForm FormA = FNumberAccess::GetForm(A);
		const EForm FormB = FNumberAccess::GetForm(B);
		if (FormA == EForm::Double && FormB == EForm::Double)
		{
			return FNumberAccess::GetDouble(A) == FNumberAccess::GetDouble(B);
		}
		if (FormA != EForm::Double && FormB != EForm::Double)
		{
			// Integers are normalised (UInt64 only above the int64 range), so forms must match.
			return FormA == FormB && (FormA == EForm::Int64 ? FNumberAccess::GetInt64(A) == FNumberAccess::GetInt64(B)
															: FNumberAccess::GetUInt64(A) == FNumberAccess::GetUInt64(B));
		}
		const FJsonValueNumber& Dbl = FormA == EForm::Double ? A : B;
		const FJsonValueNumber& Int = FormA == EForm::Double ? B : A;
		const double D = FNumberAccess::GetDouble(Dbl);
		// A double with a fraction equals no integer. NaN also ends here, because it is not equal
		// to itself; infinities pass and are stopped by the range tests below.
		if (!(D == std::trunc(D)))
		{
			return false;
		}
		constexpr double Two63 = 9223372036854775808.0;
		constexpr double Two64 = 18446744073709551616.0;
		if (FNumberAccess::GetForm(Int) == EForm::Int64)
		{
			// The range is tested before the cast, which is undefined for a double out of range.
			// Comparing as int64 also keeps precision: the double 9007199254740992 differs from
			// the integer 9007199254740993, though that integer rounds to the same double.
			return D >= -Two63 && D < Two63 && static_cast<int64>(D) == FNumberAccess::GetInt64(Int);
		}
		// The UInt64 form is used only above the int64 range, so a double below Two63 cannot
		// match.
		return D >= Two63 && D < Two64 && static_cast<uint64>(D) == FNumberAccess::GetUInt64(Int);
	}

	// Shallow part of the comparison; pushes the children of containers for the caller's loop.
	template <typename PushType>
	bool CompareShallow(const FJsonValue& A, const FJsonValue& B, PushType&& Push)
	{
		// Settled before the types are compared, so two values that both count as null are equal
		// even if their types differ.
		const bool bANull = A.IsNull();
		const bool bBNull = B.IsNull();
		if (bANull || bBNull)
		{
			return bANull && bBNull;
		}
		if (A.Type != B.Type)
		{
			return false;
		}
		switch (A.Type)
		{
		case EJson::String:
			// Compares the stored bytes, so case matters.
			return static_cast<const FJsonValueString&>(A).GetUtf8() == static_cast<const FJsonValueString&>(B).GetUtf8();
		case EJson::Number:
			return NumbersEqual(static_cast<const FJsonValueNumber&>(A), static_cast<const FJsonValueNumber&>(B));
		case EJson::Boolean:
			return A.AsBool() == B.AsBool();
		case EJson::Array:
		{
			const TArray<TSharedPtr<FJsonValue>>& ArrayA = A.AsArray();
			const TArray<TSharedPtr<FJsonValue>>& ArrayB = B.AsArray();
			if (ArrayA.Num() != ArrayB.Num())
			{
				return false;
			}
			for (int32 Index = 0; Index < ArrayA.Num(); ++Index)
			{
				// Push returns false only when exactly one side is a null pointer; other pairs are
				// queued or skipped, and their contents are judged later.
				if (!Push(ArrayA[Index].Get(), ArrayB[Index].Get()))
				{
					return false;
				}
			}
			return true;
		}
		case EJson::Object:
		{
			const FJsonObject* ObjectA = A.AsObject().Get();
			const FJsonObject* ObjectB = B.AsObject().Get();
			if (ObjectA == nullptr || ObjectB == nullptr)
			{
				return ObjectA == ObjectB;
			}
			// Keys are unique within a map, so equal counts and every key of A found in B mean the
			// same set of keys. The order of the fields plays no part.
			if (ObjectA->Values.Num() != ObjectB->Values.Num())
			{
				return false;
			}
			for (const auto& Pair : ObjectA->Values)
			{
				const TSharedPtr<FJsonValue>* Other = ObjectB->Values.Find(Pair.Key);
				if (Other == nullptr || !Push(Pair.Value.Get(), Other->Get()))
				{
					return false;
				}
			}
			return true;
		}
		default:
			return true;
		}
	}
}

bool FJsonValue::CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs)
{
	// An explicit work list instead of recursion: programmatic trees may be arbitrarily deep.
	std::vector<std::pair<const FJsonValue*, const FJsonValue*>> Work;
	auto Push = [&Work](const FJsonValue* A, const FJsonValue* B) {
		// A null pointer matches only another null pointer; such pairs never enter Work, so the
		// loop can dereference both sides.
		if (A == nullptr || B == nullptr)
		{
			return A == B;
		}
		// A node shared by both trees is taken as equal to itself, and its subtree is not walked.
		if (A != B)
		{
			Work.emplace_back(A, B);
		}
		return true;
	};
	Work.emplace_back(&Lhs, &Rhs);
	while (!Work.empty())
	{
		// Copied out, since the pop and the pushes that follow would invalidate a reference into
		// Work.
		const auto [A, B] = Work.back();
		Work.pop_back();
		if (!CompareShallow(*A, *B, Push))
		{
			return false;
		}
	}
	return true;
}

bool FJsonValue::CompareEqual(const TSharedPtr<FJsonValue>& Lhs, const TSharedPtr<FJsonValue>& Rhs)
{
	if (!Lhs.IsValid() || !Rhs.IsValid())
	{
		return Lhs.IsValid() == Rhs.IsValid();
	}
	return CompareEqual(*Lhs, *Rhs);
}

// --- kinds ---------------------------------------------------------------------------------------

FJsonValueString::FJsonValueString(const FString& InString) : FJsonValue(EJson::String)
{
	AssignUtf16(InString.GetView());
}

FJsonValueString::FJsonValueString(const TCHAR* InString) : FJsonValue(EJson::String)
{
	AssignUtf16(InString ? std::u16string_view(InString) : std::u16string_view());
}

// Measures first and then encodes into a block of exactly that size: "aé" takes 1 + 2 = 3 bytes.
// No terminator is stored, so Data must be read together with Length.
void FJsonValueString::AssignUtf16(std::u16string_view Text)
{
	const SIZE_T Size = JsonUtf::Utf8Length(Text);
	// Length has 32 bits, so a longer text could not be described.
	check(Size <= MAX_uint32);
	if (Size == 0)
	{
		return;
	}
	char* const Copy = new char[Size];
	JsonUtf::EncodeUtf8(Text, Copy);
	Data = Copy;
	Length = static_cast<uint32>(Size);
	bOwned = true;
}

FJsonValueString::FJsonValueString(FUtf8Tag, std::string_view InUtf8) : FJsonValue(EJson::String)
{
	Assign(InUtf8);
}

// Copies the bytes, so the caller's buffer may go away afterwards. They are not checked here; the
// caller must pass UTF-8.
void FJsonValueString::Assign(std::string_view Utf8)
{
	check(Utf8.size() <= MAX_uint32);
	if (Utf8.empty())
	{
		return;
	}
	char* const Copy = new char[Utf8.size()];
	std::memcpy(Copy, Utf8.data(), Utf8.size());
	Data = Copy;
	Length = static_cast<uint32>(Utf8.size());
	bOwned = true;
}

FJsonValueString::~FJsonValueString()
{
	// Data may also point at text this node does not own, which must not be freed here.
	if (bOwned)
	{
		delete[] Data;
	}
}

bool FJsonValueString::TryGetString(FString& OutString) const
{
	// Decoded anew on every call, so code that reads the same string often should keep the result.
	OutString = JsonUtf::ToFString(GetUtf8());
	return true;
}

bool FJsonValueNumber::TryGetNumber(double& OutNumber) const
{
	switch (Form)
	{
	case EForm::Double: OutNumber = D; break;
	// Integers beyond 2^53 in size may be rounded here, as a double cannot hold all of them.
	case EForm::Int64: OutNumber = static_cast<double>(I); break;
	case EForm::UInt64: OutNumber = static_cast<double>(U); break;
	}
	return true;
}

bool FJsonValueNumber::TryGetNumber(float& OutNumber) const
{
	double Number = 0.0;
	// So 1e300 is refused, while an infinity or NaN is not finite, skips this test and is passed
	// on as a float.
	TryGetNumber(Number);
	// A finite number beyond float's range does not fit.
	if (std::isfinite(Number) && std::fabs(Number) > static_cast<double>(std::numeric_limits<float>::max()))
	{
		return false;
	}
	OutNumber = static_cast<float>(Number);
	return true;
}

// Writes Out only when the number fits T. For stored integers std::in_range compares correctly
// across signs, so -1 does not fit a uint32 instead of wrapping to a large number.
template <typename T>
bool FJsonValueNumber::TryGetInteger(T& Out) const
{
	switch (Form)
	{
	case EForm::Int64:
		if (std::in_range<T>(I))
		{
			Out = static_cast<T>(I);
			return true;
		}
		return false;
	case EForm::UInt64:
		if (std::in_range<T>(U))
		{
			Out = static_cast<T>(U);
			return true;
		}
		return false;
	case EForm::Double:
	{
		if (std::isnan(D))
		{
			return false;
		}
		// Cut toward zero before the range test, so 255.9 fits a uint8 as 255 and -0.5 fits an
		// unsigned type as 0.
		const double Truncated = std::trunc(D);
		// Both bounds are powers of two, so they are exact doubles; the upper one is exclusive.
		const double Upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
		// digits leaves out the sign bit: int8 has 7, giving -128 up to but not including 128, and
		// uint8 has 8, giving 0 up to but not including 256. Infinities fall outside for every T.
		const double Lower = std::is_signed_v<T> ? -Upper : 0.0;
		if (Truncated >= Lower && Truncated < Upper)
		{
			Out = static_cast<T>(Truncated);
			return true;
		}
		return false;
	}
	}
	return false;
}

bool FJsonValueNumber::TryGetNumber(int8& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(int16& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(int32& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(int64& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(uint8& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(uint16& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(uint32& OutNumber) const { return TryGetInteger(OutNumber); }
bool FJsonValueNumber::TryGetNumber(uint64& OutNumber) const { return TryGetInteger(OutNumber); }

bool FJsonValueBoolean::TryGetBool(bool& OutBool) const
{
	OutBool = Value;
	return true;
}

FJsonValueArray::~FJsonValueArray()
{
	// Made before Plain and so destroyed after it: the queue is still there when Plain finishes.
	JsonDetail::FReleaseQueue Queue;
	JsonDetail::FPlainChildRelease Plain(this, JsonDetail::FNodeAccess::GetStorage(*this));
	for (TSharedPtr<FJsonValue>& Child : Value)
	{
		// Children that Take does not accept go to the queue, and are released when the outermost
		// queue on this thread ends.
		if (!Plain.Take(Child))
		{
			Queue.Add(Child);
		}
	}
}

bool FJsonValueArray::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const
{
	// Lends the member itself, so the pointer is good only while this node lives.
	OutArray = &Value;
	return true;
}

bool FJsonValueObject::TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const
{
	// A value made around a null pointer holds no object to read.
	if (!Value.IsValid())
	{
		return false;
	}
	OutObject = &Value;
	return true;
}
