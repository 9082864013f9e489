// Certificates made for a test run: a certificate authority of its own and server
// certificates signed by it, written as PEM files into a temporary folder.
#pragma once

#include <string>
#include <vector>

struct FTestCertificate
{
	std::string CertFile;
	std::string KeyFile;
};

class FTestCertificateAuthority
{
public:
	// Makes the authority's key and self-signed certificate; aborts the test program when
	// OpenSSL cannot (nothing a test could do about it).
	FTestCertificateAuthority();
	// Deletes the folder and every file in it.
	~FTestCertificateAuthority();
	FTestCertificateAuthority(const FTestCertificateAuthority&) = delete;
	FTestCertificateAuthority& operator=(const FTestCertificateAuthority&) = delete;

	// The authority's certificate (PEM): the CA file that makes its certificates trusted.
	const std::string& GetCaFile() const { return CaFile; }

	// A server certificate valid for Names, each a DNS name or a dotted IPv4 address, signed
	// by this authority, or self-signed when bSelfSigned.
	FTestCertificate Issue(const std::vector<std::string>& Names, bool bSelfSigned = false);

private:
	std::string Folder;
	std::string CaFile;
	void* CaKey = nullptr;
	void* CaCert = nullptr;
	int Issued = 0;
};
