// Internals shared by the module's sources.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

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

	// Releases the children of a container being destroyed. Children that are containers are
	// queued and released by one loop per thread instead of by nested destructors, so that
	// releasing a tree takes constant stack whatever its depth.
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
				Target->push_back(MoveTemp(Child));
			}
		}

	private:
		std::vector<TSharedPtr<FJsonValue>> Local;
		// The outermost queue's list on this thread.
		std::vector<TSharedPtr<FJsonValue>>* Target = nullptr;
		bool bOwner = false;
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
