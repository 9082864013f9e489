/*
 * Creates a throwaway certificate authority in a temporary folder and issues server certificates
 * from it as PEM files. The constructor makes the CA key and certificate, which Issue then uses to
 * sign, and the destructor frees them and deletes the folder. Issued files are therefore usable
 * only while the authority object lives. Failures abort the program, so callers have no errors to
 * handle.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
[[noreturn]] void Fail(const char* What)
{
	std::fprintf(stderr, "FTestCertificateAuthority: %s failed\n", What);
	std::abort();
}

EVP_PKEY* NewKey()
{
	EVP_PKEY* Key = EVP_EC_gen("P-256");
	if (!Key)
	{
		Fail("EVP_EC_gen");
	}
	return Key;
}

void AddExtension(X509* Cert, X509* Issuer, int Nid, const std::string& Value)
{
	X509V3_CTX Ctx;
	X509V3_set_ctx_nodb(&Ctx);
	// The context supplies the certificates that some values are computed from; "hash", for
	// instance, is taken from the subject's public key, which must already be set.
	X509V3_set_ctx(&Ctx, Issuer, Cert, nullptr, nullptr, 0);
	X509_EXTENSION* Extension = X509V3_EXT_conf_nid(nullptr, &Ctx, Nid, Value.c_str());
	if (!Extension || X509_add_ext(Cert, Extension, -1) != 1)
	{
		Fail("adding an extension");
	}
	// X509_add_ext stores a copy, so this one is still ours to free.
	X509_EXTENSION_free(Extension);
}

// An unsigned certificate for Key named CommonName, issued under IssuerCert (itself when
// IssuerCert is null).
X509* MakeCertificate(EVP_PKEY* Key, const std::string& CommonName, X509* IssuerCert, long Serial)
{
	X509* Cert = X509_new();
	// Versions count from zero: 2 means X.509 v3, which extensions require.
	X509_set_version(Cert, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(Cert), Serial);
	// Starting an hour ago keeps the certificate valid for a clock that runs slightly behind.
	X509_gmtime_adj(X509_getm_notBefore(Cert), -3600);
	X509_gmtime_adj(X509_getm_notAfter(Cert), 7 * 24 * 3600);
	X509_set_pubkey(Cert, Key);
	X509_NAME* Name = X509_get_subject_name(Cert);
	X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1, -1, 0);
	X509_set_issuer_name(Cert, IssuerCert ? X509_get_subject_name(IssuerCert) : Name);
	return Cert;
}

void Sign(X509* Cert, EVP_PKEY* Key)
{
	if (X509_sign(Cert, Key, EVP_sha256()) <= 0)
	{
		Fail("X509_sign");
	}
}

// Either Cert or Key may be null and is then left out of the file.
void WritePem(const std::string& Path, X509* Cert, EVP_PKEY* Key)
{
	FILE* File = std::fopen(Path.c_str(), "w");
	if (!File || (Cert && PEM_write_X509(File, Cert) != 1) || (Key && PEM_write_PrivateKey(File, Key, nullptr, nullptr, 0, nullptr, nullptr) != 1))
	{
		Fail("writing a PEM file");
	}
	std::fclose(File);
}
} // namespace

FTestCertificateAuthority::FTestCertificateAuthority()
{
	std::string Template = (std::filesystem::temp_directory_path() / "kovo-certs-XXXXXX").string();
	// Replaces the X characters in place, so Template holds the real folder name afterwards.
	if (!mkdtemp(Template.data()))
	{
		Fail("mkdtemp");
	}
	Folder = Template;
	EVP_PKEY* Key = NewKey();
	X509* Cert = MakeCertificate(Key, "Kovo Test Authority", nullptr, 1);
	AddExtension(Cert, Cert, NID_basic_constraints, "critical,CA:TRUE");
	AddExtension(Cert, Cert, NID_key_usage, "critical,keyCertSign,cRLSign");
	AddExtension(Cert, Cert, NID_subject_key_identifier, "hash");
	// The signature covers the extensions, so it comes after the last of them.
	Sign(Cert, Key);
	CaFile = Folder + "/ca.crt";
	WritePem(CaFile, Cert, nullptr);
	CaKey = Key;
	CaCert = Cert;
}

FTestCertificateAuthority::~FTestCertificateAuthority()
{
	X509_free(static_cast<X509*>(CaCert));
	EVP_PKEY_free(static_cast<EVP_PKEY*>(CaKey));
	// With an error code, remove_all reports filesystem errors there and does not throw them out
	// of the destructor.
	std::error_code Ignored;
	std::filesystem::remove_all(Folder, Ignored);
}

// A self-signed certificate is its own issuer, so a client that trusts only CaFile rejects it.
FTestCertificate FTestCertificateAuthority::Issue(const std::vector<std::string>& Names, bool bSelfSigned)
{
	EVP_PKEY* Key = NewKey();
	X509* Issuer = bSelfSigned ? nullptr : static_cast<X509*>(CaCert);
	EVP_PKEY* IssuerKey = bSelfSigned ? Key : static_cast<EVP_PKEY*>(CaKey);
	// The first certificate gets serial 101, apart from the authority's 1, and the same counter
	// numbers the files.
	X509* Cert = MakeCertificate(Key, Names.empty() ? "server" : Names.front(), Issuer, 100 + ++Issued);
	std::string AltNames;
	for (const std::string& Name : Names)
	{
		in_addr Address{};
		AltNames += (AltNames.empty() ? "" : ",") + std::string(inet_pton(AF_INET, Name.c_str(), &Address) == 1 ? "IP:" : "DNS:") + Name;
	}
	if (!AltNames.empty())
	{
		AddExtension(Cert, Issuer ? Issuer : Cert, NID_subject_alt_name, AltNames);
	}
	AddExtension(Cert, Issuer ? Issuer : Cert, NID_basic_constraints, "critical,CA:FALSE");
	AddExtension(Cert, Issuer ? Issuer : Cert, NID_ext_key_usage, "serverAuth");
	Sign(Cert, IssuerKey);

	FTestCertificate Result;
	Result.CertFile = Folder + "/server" + std::to_string(Issued) + ".crt";
	Result.KeyFile = Folder + "/server" + std::to_string(Issued) + ".key";
	WritePem(Result.CertFile, Cert, nullptr);
	WritePem(Result.KeyFile, nullptr, Key);
	X509_free(Cert);
	EVP_PKEY_free(Key);
	return Result;
}
