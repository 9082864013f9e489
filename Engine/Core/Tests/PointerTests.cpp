/*
 * Checks shared, weak and unique ownership of objects and of callables. The two service types
 * supply a base and a derived class that can hand out references to themselves once a shared
 * pointer owns them. The tests follow one object through copies, casts, moves and its last
 * release, comparing addresses and counts to show that the same object is meant throughout.
 */
#include "CoreTypes.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
	struct FService : TSharedFromThis<FService, ESPMode::ThreadSafe>
	{
		virtual ~FService() = default;
		int32 Value = 0;
	};
	struct FDerivedService : FService
	{
		// SharedThis keeps the derived type, where AsShared would give a reference to FService.
		TSharedRef<FDerivedService> Self() { return SharedThis(this); }
	};

	TEST(SharedPointer, OwnershipCountsAndConversions)
	{
		TSharedRef<FDerivedService> Ref = MakeShared<FDerivedService>();
		EXPECT_TRUE(Ref.IsUnique());
		TSharedPtr<FService> Ptr = Ref; // upcast, Ref -> Ptr
		// The upcast shares ownership instead of starting a second count: Ref and Ptr make 2.
		EXPECT_EQ(Ref.GetSharedReferenceCount(), 2);
		EXPECT_FALSE(Ptr.IsUnique());
		EXPECT_TRUE(Ptr == Ref);
		EXPECT_TRUE(Ref == Ptr);

		// Modes name the type only; pointers of either mode convert and compare.
		TSharedPtr<FService, ESPMode::NotThreadSafe> Plain = Ptr;
		TSharedPtr<FService, ESPMode::ThreadSafe> Safe = Plain;
		EXPECT_TRUE(Plain == Safe);
		EXPECT_TRUE(TSharedPtr<FService>(Safe) == Ptr);

		TSharedRef<FService> Back = Ptr.ToSharedRef();
		TSharedPtr<FDerivedService> Down = StaticCastSharedPtr<FDerivedService>(Ptr);
		EXPECT_EQ(Down.Get(), &Ref.Get());
		TSharedRef<const FService> Const = Back;
		EXPECT_EQ(&ConstCastSharedRef<FService>(Const).Get(), &Back.Get());

		Plain.Reset();
		Safe = nullptr;
		EXPECT_FALSE(Safe.IsValid());
		EXPECT_TRUE(Safe == nullptr);
		EXPECT_FALSE(static_cast<bool>(Safe));

		// A moved-from reference still refers to its object.
		TSharedRef<FDerivedService> Moved = MoveTemp(Ref);
		EXPECT_EQ(&Ref.Get(), &Moved.Get());
	}

	TEST(SharedPointer, SharedFromThisOnceOwned)
	{
		// Lives on the stack with no shared owner, so asking for a weak pointer yields an empty
		// one rather than a failure.
		FService Unowned;
		EXPECT_FALSE(Unowned.DoesSharedInstanceExist());
		EXPECT_FALSE(Unowned.AsWeak().IsValid());

		TSharedPtr<FDerivedService> Owned(new FDerivedService());
		TSharedRef<FDerivedService> Self = Owned->Self();
		EXPECT_EQ(&Self.Get(), Owned.Get());
		// AsShared returns the FService part, hence the cast before the addresses are compared.
		EXPECT_EQ(&Owned->AsShared().Get(), static_cast<FService*>(Owned.Get()));

		TSharedRef<FService> Shareable = MakeShareable(new FDerivedService());
		EXPECT_TRUE(Shareable->DoesSharedInstanceExist());
	}

	TEST(SharedPointer, WeakPointerPinAndIdentity)
	{
		TWeakPtr<FService> Weak;
		EXPECT_FALSE(Weak.Pin().IsValid());
		TWeakPtr<FService> SameEmpty;
		EXPECT_TRUE(Weak == SameEmpty);
		{
			// Strong is the only lasting owner; the pointers from Pin() are temporaries, so the
			// object dies with this block.
			TSharedPtr<FService> Strong = MakeShared<FService>();
			Weak = Strong;
			EXPECT_EQ(Weak.Pin().Get(), Strong.Get());
			EXPECT_TRUE(Weak == Strong);
			EXPECT_TRUE(Weak.HasSameObject(Strong.Get()));
			EXPECT_FALSE(Weak == SameEmpty);
		}
		EXPECT_FALSE(Weak.IsValid());
		EXPECT_FALSE(Weak.Pin().IsValid());
		EXPECT_TRUE(Weak == nullptr);
		// Still itself after the object died, and distinct from an empty pointer.
		const TWeakPtr<FService> Copy = Weak;
		EXPECT_TRUE(Copy == Weak);
		EXPECT_FALSE(Copy == SameEmpty);
		// The hash must outlive the object too, or an expired weak pointer could no longer be
		// found as a map key.
		EXPECT_EQ(GetTypeHash(Copy), GetTypeHash(Weak));
	}

	TEST(Function, CopyableAndMoveOnlyCallables)
	{
		TFunction<int32(int32)> Twice = [](int32 V) { return V * 2; };
		TFunction<int32(int32)> Copy = Twice;
		EXPECT_EQ(Copy(4), 8);
		TFunction<void()> Empty;
		EXPECT_FALSE(Empty);

		// Holding a unique_ptr makes this lambda impossible to copy, which is why it needs the
		// move-only wrapper.
		TUniqueFunction<int32()> Owner = [Held = std::make_unique<int32>(7)] { return *Held; };
		TUniqueFunction<int32()> Moved = MoveTemp(Owner);
		EXPECT_FALSE(Owner);
		ASSERT_TRUE(Moved);
		EXPECT_EQ(Moved(), 7);
		// A null function pointer must give an empty wrapper, not one that looks callable and
		// jumps to null.
		TUniqueFunction<void()> FromNull = static_cast<void (*)()>(nullptr);
		EXPECT_FALSE(FromNull);
	}
}
