// Internals shared by the module's sources.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "JsonArena.h"
#include "Serialization/JsonReader.h"

#include <memory>
#include <vector>

namespace JsonDetail
{
	// Read access to a number's exact form for the writer and comparisons.
	struct FNumberAccess
	{
		enum class EForm : uint8
		{
			Double,
			Int64,
			UInt64,
		};
		static EForm GetForm(const FJsonValueNumber& N) { return static_cast<EForm>(N.Form); }
		static double GetDouble(const FJsonValueNumber& N) { return N.D; }
		static int64 GetInt64(const FJsonValueNumber& N) { return N.I; }
		static uint64 GetUInt64(const FJsonValueNumber& N) { return N.U; }
	};

	// Drops one reference from a value's or object's count word; true when it was the last.
	// The last reference needs no atomic step: with the count at exactly one (and no weak
	// pointer watching) no other holder is left to race with, and acquire makes the earlier
	// holders' uses happen before destruction. Otherwise release orders this holder's uses
	// before whichever thread destroys it; a watched one is marked gone before that.
	inline bool ReleaseCountWord(std::atomic<uint32>& Count, const void* Object)
	{
		if (Count.load(std::memory_order_acquire) == 1)
		{
			return true;
		}
		const uint32 Previous = Count.fetch_sub(1, std::memory_order_acq_rel);
		if ((Previous & ~SharedPointerInternals::WatchedFlag) != 1)
		{
			return false;
		}
		if ((Previous & SharedPointerInternals::WatchedFlag) != 0)
		{
			SharedPointerInternals::ForgetWatched(Object);
		}
		return true;
	}

	// Values and objects made in a document's arena (JsonArena.h), each with one reference that
	// the caller takes over.
	struct FNodeAccess
	{
		template <typename T>
		static TSharedPtr<T> AdoptArenaNode(T* Node)
		{
			Node->Storage = ENodeStorage::Arena;
			Node->ReferenceCount.store(1, std::memory_order_relaxed);
			return TSharedPtr<T>(SharedPointerInternals::FAdoptReference(), Node);
		}
		// A node just made (one reference, seen by no one else) taking its second reference.
		static void AddFirstShare(const FJsonValue& Value)
		{
			check(Value.ReferenceCount.load(std::memory_order_relaxed) == 1);
			Value.ReferenceCount.store(2, std::memory_order_relaxed);
		}
		// Count references handed out without an atomic step each (see the reader's batches).
		static void AddReferences(const FJsonValue& Value, uint32 Count) { Value.ReferenceCount.fetch_add(Count, std::memory_order_relaxed); }
		// Gives back references that were added and never handed out; the caller still holds one.
		static void ReturnReferences(const FJsonValue& Value, uint32 Count)
		{
			Value.ReferenceCount.fetch_sub(Count, std::memory_order_release);
		}
		static ENodeStorage GetStorage(const FJsonValue& Value) { return Value.Storage; }
		// The count word as it stands (the watched flag included).
		static uint32 GetCount(const FJsonValue& Value) { return Value.ReferenceCount.load(std::memory_order_acquire); }
		// Whether destroying the value would release anything but its own node (a document's
		// numbers, booleans, null and strings of the document's text release nothing).
		static bool HoldsOthers(const FJsonValue& Value)
		{
			switch (Value.Type)
			{
			case EJson::Array:
			case EJson::Object: return true;
			case EJson::String: return static_cast<const FJsonValueString&>(Value).bOwned;
			default: return false;
			}
		}
		static ENodeStorage GetStorage(const FJsonObject& Object) { return Object.Storage; }
	};

	// Releases the plain children (numbers, strings of the document's text, null, booleans) of
	// an arena container being destroyed that nobody else holds and that its own arena made:
	// their memory goes back to the arena with one count step for them all instead of one each.
	// The container's own node keeps the arena alive meanwhile.
	class FPlainChildRelease
	{
	public:
		explicit FPlainChildRelease(const void* Container, ENodeStorage Storage) : Arena(Storage == ENodeStorage::Arena ? FArena::Of(Container) : nullptr) {}
		~FPlainChildRelease()
		{
			if (Count != 0)
			{
				Arena->ReleaseNodes(Count);
			}
		}
		FPlainChildRelease(const FPlainChildRelease&) = delete;
		FPlainChildRelease& operator=(const FPlainChildRelease&) = delete;

		// True when Child was one such child, now released (and Child null).
		bool Take(TSharedPtr<FJsonValue>& Child)
		{
			const FJsonValue* const Value = Child.Get();
			// A count of exactly one is this holder's alone, and not watched by a weak pointer.
			if (Arena == nullptr || Value == nullptr || FNodeAccess::GetStorage(*Value) != ENodeStorage::Arena || FNodeAccess::HoldsOthers(*Value) ||
				FNodeAccess::GetCount(*Value) != 1 || FArena::Of(Value) != Arena)
			{
				return false;
			}
			Child.SurrenderReference();
			++Count;
			return true;
		}

	private:
		FArena* const Arena;
		int64 Count = 0;
	};

	// Releases the children of a container being destroyed. Children that are containers are
	// queued and released by one loop per thread instead of by nested destructors, so that
	// releasing a tree takes constant stack whatever its depth. The field names of the objects
	// released meanwhile give their shares of shared storage back in batches, one count step
	// per name instead of one per field.
	class FReleaseQueue
	{
	public:
		FReleaseQueue();
		~FReleaseQueue();
		FReleaseQueue(const FReleaseQueue&) = delete;
		FReleaseQueue& operator=(const FReleaseQueue&) = delete;

		void Add(TSharedPtr<FJsonValue>& Child)
		{
			const FJsonValue* Value = Child.Get();
			if (Value != nullptr && (Value->Type == EJson::Array || Value->Type == EJson::Object))
			{
				Target->Pending.push_back(MoveTemp(Child));
			}
		}

		// Releases a field name of an object being destroyed (the name is empty after).
		void ReleaseName(FString& Name)
		{
			const void* const Block = Name.SurrenderShare();
			if (Block == nullptr)
			{
				return;
			}
			if (Target->Names == nullptr)
			{
				Target->Names = std::make_unique<FNameShares[]>(NumNameSlots);
			}
			// Blocks are heap blocks a few dozen bytes apart: mixed, so that they spread, and a
			// few slots tried, so that two names of one object taking one slot do not keep
			// giving each other's shares back.
			const uint64 Mixed = static_cast<uint64>(reinterpret_cast<UPTRINT>(Block)) * 0x9E3779B97F4A7C15ull;
			const SIZE_T First = static_cast<SIZE_T>(Mixed >> (64 - NameSlotBits));
			FNameShares* Free = nullptr;
			for (SIZE_T Probe = 0; Probe < NameProbes; ++Probe)
			{
				FNameShares& Candidate = Target->Names[(First + Probe) & (NumNameSlots - 1)];
				if (Candidate.Block == Block)
				{
					++Candidate.Count;
					return;
				}
				if (Candidate.Block == nullptr && Free == nullptr)
				{
					Free = &Candidate;
				}
			}
			FNameShares& Slot = Free != nullptr ? *Free : Target->Names[First];
			if (Slot.Block != nullptr)
			{
				FString::ReleaseShares(Slot.Block, Slot.Count);
			}
			Slot.Block = Block;
			Slot.Count = 1;
		}

	private:
		// Room for the names of a document with many kinds of records.
		static constexpr uint32 NameSlotBits = 10;
		static constexpr SIZE_T NameProbes = 4;
		static constexpr SIZE_T NumNameSlots = SIZE_T(1) << NameSlotBits;
		struct FNameShares
		{
			const void* Block = nullptr;
			uint32 Count = 0;
		};
		// The outermost queue's on this thread.
		struct FState
		{
			std::vector<TSharedPtr<FJsonValue>> Pending;
			// Made when the first shared name comes.
			std::unique_ptr<FNameShares[]> Names;
		};

		// Made only in the outermost queue.
		union
		{
			FState Local;
		};
		FState* Target = nullptr;
		bool bOwner = false;
	};

	// For checks: reads as a document the direct reading does not take is read.
	struct FReaderAccess
	{
		static bool ReadWithParserOnly(FJsonReader& Reader, TSharedPtr<FJsonValue>& OutValue) { return Reader.Read(OutValue, EJson::None, false); }
	};

	// The shared immutable null, true and false the reader puts in documents.
	const TSharedPtr<FJsonValue>& SharedNull();
	const TSharedPtr<FJsonValue>& SharedBool(bool bValue);
	// Shared immutable small non-negative integers (counts, codes, small quantities).
	constexpr int64 SharedIntegerLimit = 1024;
	const TSharedPtr<FJsonValue>& SharedInteger(int64 Value);

	// What the accessors give for a missing or mistyped value.
	const TArray<TSharedPtr<FJsonValue>>& GetEmptyArray();
	const TSharedPtr<FJsonObject>& GetNullObject();
}
