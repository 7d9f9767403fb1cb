// NeuroBPLogistic: the logistic outside the main evaluation (NaN, results
// 1.0, subnormal or 0.0), the careful evaluation with exact integer
// arithmetic for the values the rounding test leaves open, and the table.
#include "NeuroBPLogistic.h"

#include "PlatformExact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lumivex {

namespace {

// Wraps LogisticInline in an ordinary function so that ChooseLogistic can return its address. It
// is the choice on processors without AVX2 and FMA and on every non-x86 build.
double LogisticDefault(double x) { return LogisticInline(x); }

#if defined(__x86_64__) || defined(__i386__)
// The same with the exact products of fused multiply-adds, for processors
// that have them: a third less time, and (as every result is the correctly
// rounded one) the same bits.
__attribute__((target("avx2,fma"))) double LogisticFma(double x) {
  // The target attribute lets the compiler use fused multiply-adds only inside this function.
  // Nothing here checks the processor, so only a pointer handed out by ChooseLogistic after its
  // feature test may call it.
  return logistic::OneValue<logistic::TScalarFma>(x);
}

// Returns a pointer to a function taking and returning a double. The odd declarator is the plain C
// spelling of that return type.
double (*ChooseLogistic())(double) {
  // Makes the CPU feature queries valid even when the first call to Logistic happens during static
  // initialisation, before the runtime would have set up the processor data itself.
  __builtin_cpu_init();
  // Both features are required because LogisticFma is compiled for "avx2,fma". A processor with
  // only one of them gets the default.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? LogisticFma
                                                                         : LogisticDefault;
}
#else
// Without x86 feature queries there is nothing to choose between, so every call goes to the
// default.
double (*ChooseLogistic())(double) { return LogisticDefault; }
#endif

}  // namespace

// Chosen once, the first time it is needed.
double Logistic(double x) {
  // A function-local static is initialised once, on the first call, and C++ makes that
  // initialisation thread-safe. The feature test therefore runs once, and the pointer never
  // changes afterwards.
  static double (*const chosen)(double) = ChooseLogistic();
  // After the first call, each evaluation is one indirect call through the stored pointer.
  return chosen(x);
}

namespace logistic {

using namespace exact;

// 2^(-j/256) rounded to the nearest double, then the remainder rounded.
alignas(64) const TPowerOfHalf PowersOfHalf[256] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.fe9d96b2a23d9p-1, 0x1.4a6037442fde3p-57},
    {0x1.fd3c22b8f71f1p-1, 0x1.2eb74966579e7p-58},
    {0x1.fbdba3692d514p-1, -0x1.9677315098eb6p-57},
    {0x1.fa7c1819e90d8p-1, 0x1.74853f3a5931ep-56},
    {0x1.f91d802243c89p-1, -0x1.12ea8a779f689p-58},
    {0x1.f7bfdad9cbe14p-1, -0x1.dbb12d006350ap-55},
    {0x1.f6632798844f8p-1, 0x1.fa37b3539343ep-55},
    {0x1.f50765b6e4540p-1, 0x1.9d3e12dd8a18bp-55},
    {0x1.f3ac948dd7274p-1, -0x1.95a5a3ed837dep-57},
    {0x1.f252b376bba97p-1, 0x1.3a1a5bf0d8e43p-55},
    {0x1.f0f9c1cb6412ap-1, -0x1.3220065181d45p-55},
    {0x1.efa1bee615a27p-1, 0x1.dc7f486a4b6b0p-55},
    {0x1.ee4aaa2188510p-1, 0x1.1c68da487568dp-55},
    {0x1.ecf482d8e67f1p-1, -0x1.c93f3b411ad8cp-55},
    {0x1.eb9f4867cca6ep-1, 0x1.4832f2293e4f2p-55},
    {0x1.ea4afa2a490dap-1, -0x1.e9c23179c2893p-55},
    {0x1.e8f7977cdb740p-1, -0x1.1089480b054b1p-55},
    {0x1.e7a51fbc74c83p-1, 0x1.2d522ca0c8de2p-55},
    {0x1.e653924676d76p-1, -0x1.63ff87522b735p-56},
    {0x1.e502ee78b3ff6p-1, 0x1.39e8980a9cc8fp-56},
    {0x1.e3b333b16ee12p-1, -0x1.9f4a431fdc68bp-55},
    {0x1.e264614f5a129p-1, -0x1.7b627817a1496p-55},
    {0x1.e11676b197d17p-1, -0x1.2b529bd5c7f44p-57},
    {0x1.dfc97337b9b5fp-1, -0x1.1a5cd4f184b5cp-55},
    {0x1.de7d5641c0658p-1, -0x1.ca5528e79ba8fp-55},
    {0x1.dd321f301b460p-1, 0x1.2da5778f018c3p-55},
    {0x1.dbe7cd63a8315p-1, -0x1.b76f1926b8be4p-55},
    {0x1.da9e603db3285p-1, 0x1.c2300696db532p-55},
    {0x1.d955d71ff6075p-1, 0x1.a052dbb9af6bep-55},
    {0x1.d80e316c98398p-1, -0x1.11ec18beddfe8p-55},
    {0x1.d6c76e862e6d3p-1, 0x1.fe87a4a8165a0p-59},
    {0x1.d5818dcfba487p-1, 0x1.2ed02d75b3707p-56},
    {0x1.d43c8eacaa1d6p-1, 0x1.3db53bf5a1614p-55},
    {0x1.d2f87080d89f2p-1, -0x1.d487b719d8578p-55},
    {0x1.d1b532b08c968p-1, 0x1.55636219a36eep-55},
    {0x1.d072d4a07897cp-1, -0x1.cbc3743797a9cp-55},
    {0x1.cf3155b5bab74p-1, -0x1.a08e9b86dff57p-55},
    {0x1.cdf0b555dc3fap-1, -0x1.dd83b53829d72p-56},
    {0x1.ccb0f2e6d1675p-1, -0x1.d220f86009093p-57},
    {0x1.cb720dcef9069p-1, 0x1.503cbd1e949dbp-57},
    {0x1.ca3405751c4dbp-1, -0x1.7f2bed10d08f5p-56},
    {0x1.c8f6d9406e7b5p-1, 0x1.1acbc48805c44p-57},
    {0x1.c7ba88988c933p-1, -0x1.e76bbbe255559p-56},
    {0x1.c67f12e57d14bp-1, 0x1.2884dff483cadp-55},
    {0x1.c544778fafb22p-1, 0x1.12f072493b5afp-55},
    {0x1.c40ab5fffd07ap-1, 0x1.b4537e083c60ap-55},
    {0x1.c2d1cd9fa652cp-1, -0x1.6e51617c8a5d7p-55},
    {0x1.c199bdd85529cp-1, 0x1.11065895048ddp-56},
    {0x1.c06286141b33dp-1, -0x1.d8a5aa1fbca34p-56},
    {0x1.bf2c25bd71e09p-1, -0x1.efdca3f6b9c73p-55},
    {0x1.bdf69c3f3a207p-1, -0x1.c262360ea5b52p-61},
    {0x1.bcc1e904bc1d2p-1, 0x1.23dd07a2d9e84p-56},
    {0x1.bb8e0b79a6f1fp-1, -0x1.f52d1c9696205p-61},
    {0x1.ba5b030a1064ap-1, -0x1.efcd30e54292ep-55},
    {0x1.b928cf22749e4p-1, -0x1.b721654cb65c6p-55},
    {0x1.b7f76f2fb5e47p-1, -0x1.5584f7e54ac3bp-57},
    {0x1.b6c6e29f1c52ap-1, 0x1.2a8f352883f6ep-55},
    {0x1.b59728de5593ap-1, -0x1.c71dfbbba6de3p-55},
    {0x1.b468415b749b1p-1, -0x1.f763de9df7c90p-57},
    {0x1.b33a2b84f15fbp-1, -0x1.2805e3084d708p-58},
    {0x1.b20ce6c9a8952p-1, 0x1.4dd024a0756ccp-55},
    {0x1.b0e07298db666p-1, -0x1.bdef54c80e425p-55},
    {0x1.afb4ce622f2ffp-1, -0x1.4b2fc0f315ecdp-55},
    {0x1.ae89f995ad3adp-1, 0x1.7a1cd345dcc81p-55},
    {0x1.ad5ff3a3c2774p-1, 0x1.7ef3bb6b1b8e5p-55},
    {0x1.ac36bbfd3f37ap-1, -0x1.f9234cae76cd0p-56},
    {0x1.ab0e521356ebap-1, 0x1.89c31dae94545p-56},
    {0x1.a9e6b5579fdbfp-1, 0x1.0fac90ef7fd31p-55},
    {0x1.a8bfe53c12e59p-1, -0x1.4f867b2ba15a9p-55},
    {0x1.a799e1330b358p-1, 0x1.bcb7ecac563c7p-55},
    {0x1.a674a8af46052p-1, 0x1.50f5630670366p-58},
    {0x1.a5503b23e255dp-1, -0x1.d2f6edb8d41e1p-55},
    {0x1.a42c980460ad8p-1, -0x1.aa780589fb120p-55},
    {0x1.a309bec4a2d33p-1, 0x1.6305c7ddc36abp-55},
    {0x1.a1e7aed8eb8bbp-1, 0x1.c6618ee8be70ep-55},
    {0x1.a0c667b5de565p-1, -0x1.359495d1cd533p-55},
    {0x1.9fa5e8d07f29ep-1, -0x1.4a9ceaaf1facep-56},
    {0x1.9e86319e32323p-1, 0x1.824ca78e64c6ep-57},
    {0x1.9d674194bb8d5p-1, -0x1.516bea3dd8233p-55},
    {0x1.9c49182a3f090p-1, 0x1.c7c46b071f2bep-57},
    {0x1.9b2bb4d53fe0dp-1, -0x1.dd84e4df6d518p-55},
    {0x1.9a0f170ca07bap-1, -0x1.173bd91cee632p-55},
    {0x1.98f33e47a22a2p-1, 0x1.cabdaa24c78edp-57},
    {0x1.97d829fde4e50p-1, -0x1.d185b7c1b85d1p-55},
    {0x1.96bdd9a7670b3p-1, -0x1.ba5967f19c896p-59},
    {0x1.95a44cbc8520fp-1, -0x1.64b7c96a5f039p-57},
    {0x1.948b82b5f98e5p-1, -0x1.dc3d6797d2d99p-56},
    {0x1.93737b0cdc5e5p-1, -0x1.75fc781b57ebcp-58},
    {0x1.925c353aa2fe2p-1, -0x1.3455fa639db7fp-56},
    {0x1.9145b0b91ffc6p-1, -0x1.dd6792e582524p-55},
    {0x1.902fed0282c8ap-1, 0x1.592ca85fe3fd2p-55},
    {0x1.8f1ae99157736p-1, 0x1.5cc13a2e3976cp-56},
    {0x1.8e06a5e0866d9p-1, -0x1.7114a6fc9b2e6p-55},
    {0x1.8cf3216b5448cp-1, -0x1.0d55e32e9e3aap-57},
    {0x1.8be05bad61778p-1, 0x1.ecb5efc43446ep-55},
    {0x1.8ace5422aa0dbp-1, 0x1.6e9f156864b27p-55},
    {0x1.89bd0a478580fp-1, 0x1.d53954475202bp-55},
    {0x1.88ac7d98a6699p-1, 0x1.994c2f37cb53ap-55},
    {0x1.879cad931a436p-1, 0x1.5d2d7d2db47bdp-56},
    {0x1.868d99b4492edp-1, -0x1.fc6f89bd4f6bap-55},
    {0x1.857f4179f5b21p-1, -0x1.ba748f8b216d0p-59},
    {0x1.8471a4623c7adp-1, -0x1.8d684a341cdfbp-56},
    {0x1.8364c1eb941f7p-1, 0x1.99b9a31df2bd5p-55},
    {0x1.82589994cce13p-1, -0x1.d4c1dd41532d8p-55},
    {0x1.814d2add106d9p-1, 0x1.464370d151d4dp-55},
    {0x1.80427543e1a12p-1, -0x1.27c86626d972bp-55},
    {0x1.7f3878491c491p-1, -0x1.07f11cf9311aep-56},
    {0x1.7e2f336cf4e62p-1, 0x1.05d02ba15797ep-57},
    {0x1.7d26a62ff86f0p-1, 0x1.1bddbfb72b8b4p-55},
    {0x1.7c1ed0130c132p-1, 0x1.f124cd1164dd6p-55},
    {0x1.7b17b0976cfdbp-1, -0x1.bebb58468dc88p-55},
    {0x1.7a11473eb0187p-1, -0x1.41577ee04992fp-56},
    {0x1.790b938ac1cf6p-1, 0x1.349a862aadd3ep-55},
    {0x1.780694fde5d3fp-1, 0x1.866b80a02162dp-55},
    {0x1.77024b1ab6e09p-1, 0x1.b7877169147f8p-55},
    {0x1.75feb564267c9p-1, -0x1.0245957316dd3p-55},
    {0x1.74fbd35d7cbfdp-1, 0x1.047fd618a6e1cp-55},
    {0x1.73f9a48a58174p-1, -0x1.0a8d96c65d53cp-55},
    {0x1.72f8286ead08ap-1, -0x1.20aa02cd62c72p-55},
    {0x1.71f75e8ec5f74p-1, -0x1.16e4786887a99p-56},
    {0x1.70f7466f42e87p-1, 0x1.9d644d45aa65fp-59},
    {0x1.6ff7df9519484p-1, -0x1.83c0f25860ef6p-56},
    {0x1.6ef9298593ae5p-1, -0x1.0b9749e1ac8b2p-55},
    {0x1.6dfb23c651a2fp-1, -0x1.bbe3a683c88abp-58},
    {0x1.6cfdcddd47645p-1, 0x1.c7aa9b6f17309p-55},
    {0x1.6c012750bdabfp-1, -0x1.2895667ff0b0dp-57},
    {0x1.6b052fa75173ep-1, 0x1.a38f52c9a9d0ep-57},
    {0x1.6a09e667f3bcdp-1, -0x1.bdd3413b26456p-55},
    {0x1.690f4b19e9538p-1, 0x1.804bd9aeb445dp-56},
    {0x1.68155d44ca973p-1, 0x1.038ae44f73e65p-58},
    {0x1.671c1c70833f6p-1, -0x1.e8732586c6134p-56},
    {0x1.6623882552225p-1, -0x1.bb60987591c34p-55},
    {0x1.652b9febc8fb7p-1, -0x1.ae3d5c9a73e09p-55},
    {0x1.6434634ccc320p-1, -0x1.c483c759d8933p-56},
    {0x1.633dd1d1929fdp-1, 0x1.84710beb964e5p-55},
    {0x1.6247eb03a5585p-1, -0x1.383c17e40b497p-55},
    {0x1.6152ae6cdf6f4p-1, 0x1.e4b3e4ab84c27p-55},
    {0x1.605e1b976dc09p-1, -0x1.3e2429b56de47p-55},
    {0x1.5f6a320dceb71p-1, -0x1.9eadde3cdcf92p-56},
    {0x1.5e76f15ad2148p-1, 0x1.ba6f93080e65ep-55},
    {0x1.5d84590998b93p-1, -0x1.cd6a7a8b45643p-55},
    {0x1.5c9268a5946b7p-1, 0x1.c4b1b816986a2p-61},
    {0x1.5ba11fba87a03p-1, -0x1.b77a14c233e1ap-55},
    {0x1.5ab07dd485429p-1, 0x1.6324c054647adp-55},
    {0x1.59c0827ff07ccp-1, -0x1.7e2cee467e60fp-55},
    {0x1.58d12d497c7fdp-1, 0x1.295e15b9a1de8p-56},
    {0x1.57e27dbe2c4cfp-1, -0x1.0b98c8a57b9c4p-55},
    {0x1.56f4736b527dap-1, 0x1.9bb2c011d93adp-55},
    {0x1.56070dde910d2p-1, -0x1.0fb6e168eebf0p-55},
    {0x1.551a4ca5d920fp-1, -0x1.d689cefede59bp-56},
    {0x1.542e2f4f6ad27p-1, 0x1.7926d192d5f7ep-56},
    {0x1.5342b569d4f82p-1, -0x1.07abe1db13cadp-56},
    {0x1.5257de83f4eefp-1, -0x1.c998d43efef71p-57},
    {0x1.516daa2cf6642p-1, -0x1.f768569bd93efp-56},
    {0x1.508417f4531eep-1, 0x1.a249b49b7465fp-57},
    {0x1.4f9b2769d2ca7p-1, -0x1.4b309d25957e3p-55},
    {0x1.4eb2d81d8abffp-1, -0x1.5257d2e5d7a52p-55},
    {0x1.4dcb299fddd0dp-1, 0x1.8ecdbbc6a7833p-55},
    {0x1.4ce41b817c114p-1, 0x1.05e29690abd5dp-55},
    {0x1.4bfdad5362a27p-1, 0x1.d4397afec42e2p-57},
    {0x1.4b17dea6db7d7p-1, -0x1.125b87f2897f0p-56},
    {0x1.4a32af0d7d3dep-1, 0x1.9cb62f3d1be56p-55},
    {0x1.494e1e192aed2p-1, -0x1.3b2895e499ea0p-56},
    {0x1.486a2b5c13cd0p-1, 0x1.3c1a3b69062f0p-57},
    {0x1.4786d668b3237p-1, -0x1.c20f0ed445733p-55},
    {0x1.46a41ed1d0057p-1, 0x1.c944bd1648a76p-55},
    {0x1.45c2042a7d232p-1, -0x1.8641982fb1f8ep-58},
    {0x1.44e086061892dp-1, 0x1.89b7a04ef80d0p-60},
    {0x1.43ffa3f84b9d4p-1, 0x1.880be9704c003p-56},
    {0x1.431f5d950a897p-1, -0x1.1c7dde35f7999p-56},
    {0x1.423fb2709468ap-1, -0x1.8462dc0b314ddp-55},
    {0x1.4160a21f72e2ap-1, -0x1.ef3691c309278p-59},
    {0x1.40822c367a024p-1, 0x1.bddf8b6f4d048p-56},
    {0x1.3fa4504ac801cp-1, -0x1.7d023f956f9f3p-55},
    {0x1.3ec70df1c5175p-1, -0x1.af6637b8c9bcap-56},
    {0x1.3dea64c123422p-1, 0x1.ada0911f09ebcp-56},
    {0x1.3d0e544ede173p-1, 0x1.fe8d08c284c71p-57},
    {0x1.3c32dc313a8e5p-1, -0x1.efff8375d29c3p-55},
    {0x1.3b57fbfec6cf4p-1, 0x1.54c66e26fff18p-55},
    {0x1.3a7db34e59ff7p-1, -0x1.5e436d661f5e3p-57},
    {0x1.39a401b7140efp-1, -0x1.9a9a5fc8e2934p-55},
    {0x1.38cae6d05d866p-1, -0x1.e958d3c9904bdp-55},
    {0x1.37f26231e754ap-1, -0x1.9f5ca9eceb23cp-55},
    {0x1.371a7373aa9cbp-1, -0x1.63aeabf42eae2p-55},
    {0x1.36431a2de883bp-1, -0x1.c3144a06cb85ep-56},
    {0x1.356c55f929ff1p-1, -0x1.b5cee5c4e4628p-56},
    {0x1.3496266e3fa2dp-1, -0x1.35a75930881a4p-56},
    {0x1.33c08b26416ffp-1, 0x1.32721843659a6p-55},
    {0x1.32eb83ba8ea32p-1, -0x1.c45e83cb4f318p-55},
    {0x1.32170fc4cd831p-1, 0x1.a9ce78e18047cp-56},
    {0x1.31432edeeb2fdp-1, 0x1.959a3f3f3fcd1p-56},
    {0x1.306fe0a31b715p-1, 0x1.6f46ad23182e4p-56},
    {0x1.2f9d24abd886bp-1, -0x1.53c55532bda93p-58},
    {0x1.2ecafa93e2f56p-1, 0x1.1ca0f45d52383p-57},
    {0x1.2df961f641589p-1, 0x1.d16cffbbce198p-55},
    {0x1.2d285a6e4030bp-1, 0x1.0024754db41d5p-55},
    {0x1.2c57e39771b2fp-1, -0x1.50145a6eb5124p-55},
    {0x1.2b87fd0dad990p-1, -0x1.10adcd6381aa4p-60},
    {0x1.2ab8a66d10f13p-1, -0x1.95743191690a7p-55},
    {0x1.29e9df51fdee1p-1, 0x1.612e8afad1255p-56},
    {0x1.291ba7591bb70p-1, -0x1.2cc7228401cbdp-56},
    {0x1.284dfe1f56381p-1, -0x1.a4c3a8c3f0d7ep-55},
    {0x1.2780e341ddf29p-1, 0x1.e067c05f9e76cp-55},
    {0x1.26b4565e27cddp-1, 0x1.2bd339940e9d9p-56},
    {0x1.25e85711ece75p-1, 0x1.3e1a24ac31b2cp-55},
    {0x1.251ce4fb2a63fp-1, 0x1.ac155bef4f4a4p-56},
    {0x1.2451ffb82140ap-1, 0x1.acfcc911ca996p-56},
    {0x1.2387a6e756238p-1, 0x1.9b07eb6c70573p-55},
    {0x1.22bdda27912d1p-1, 0x1.d34fb5577d69fp-56},
    {0x1.21f49917ddc96p-1, 0x1.2a97e9494a5eep-56},
    {0x1.212be3578a819p-1, 0x1.3592d2cfcaac9p-55},
    {0x1.2063b88628cd6p-1, 0x1.dc775814a8495p-56},
    {0x1.1f9c18438ce4dp-1, -0x1.bf524a097af5cp-55},
    {0x1.1ed5022fcd91dp-1, -0x1.1df98027bb78cp-55},
    {0x1.1e0e75eb44027p-1, -0x1.6fdd8088cb6dep-55},
    {0x1.1d4873168b9aap-1, 0x1.e016e00a2643cp-55},
    {0x1.1c82f95281c6bp-1, 0x1.009778010f8c9p-55},
    {0x1.1bbe084045cd4p-1, -0x1.95386352ef607p-55},
    {0x1.1af99f8138a1cp-1, 0x1.7bf85a4b69280p-55},
    {0x1.1a35beb6fcb75p-1, 0x1.e5b4c7b4968e4p-56},
    {0x1.1972658375d2fp-1, 0x1.4aadd85f17e08p-55},
    {0x1.18af9388c8deap-1, -0x1.11023d1970f6cp-55},
    {0x1.17ed48695bbc0p-1, 0x1.09e3fe2ac5a64p-57},
    {0x1.172b83c7d517bp-1, -0x1.19041b9d78a76p-56},
    {0x1.166a45471c3c2p-1, 0x1.8f23b82ea1a32p-59},
    {0x1.15a98c8a58e51p-1, 0x1.2406ab9eeab0ap-56},
    {0x1.14e95934f312ep-1, -0x1.b91e839bf44abp-56},
    {0x1.1429aaea92de0p-1, -0x1.32fbf9af1369ep-55},
    {0x1.136a814f204abp-1, -0x1.7108fba48dcf0p-58},
    {0x1.12abdc06c31ccp-1, -0x1.1b514b36ca5c7p-59},
    {0x1.11edbab5e2ab6p-1, -0x1.ca454f703fb72p-55},
    {0x1.11301d0125b51p-1, -0x1.6c51039449b3ap-55},
    {0x1.1073028d7233ep-1, 0x1.d46eb1692fdd5p-56},
    {0x1.0fb66affed31bp-1, -0x1.b9bedc44ebd7bp-58},
    {0x1.0efa55fdfa9c5p-1, -0x1.49db9bc54021bp-55},
    {0x1.0e3ec32d3d1a2p-1, 0x1.03a1727c57b53p-60},
    {0x1.0d83b23395decp-1, -0x1.bc14de43f316ap-55},
    {0x1.0cc922b7247f7p-1, 0x1.01edc16e24f71p-55},
    {0x1.0c0f145e46c85p-1, 0x1.4f98906d21cefp-55},
    {0x1.0b5586cf9890fp-1, 0x1.8a62e4adc610bp-55},
    {0x1.0a9c79b1f3919p-1, 0x1.5d16c873d1d38p-56},
    {0x1.09e3ecac6f383p-1, 0x1.1487818316136p-55},
    {0x1.092bdf66607e0p-1, -0x1.68063800a3fd1p-55},
    {0x1.0874518759bc8p-1, 0x1.186be4bb284ffp-58},
    {0x1.07bd42b72a836p-1, 0x1.3233454458700p-56},
    {0x1.0706b29ddf6dep-1, -0x1.c91dfe2b13c27p-56},
    {0x1.0650a0e3c1f89p-1, -0x1.5cb7b5799c397p-55},
    {0x1.059b0d3158574p-1, 0x1.d73e2a475b465p-56},
    {0x1.04e5f72f654b1p-1, 0x1.4c3793aa0d08dp-56},
    {0x1.04315e86e7f85p-1, -0x1.0a31c1977c96ep-55},
    {0x1.037d42e11bbccp-1, 0x1.56811eeade11ap-58},
    {0x1.02c9a3e778061p-1, -0x1.19083535b085dp-57},
    {0x1.02168143b0281p-1, -0x1.2bf310fc54eb6p-56},
    {0x1.0163da9fb3335p-1, 0x1.b61299ab8cdb7p-55},
    {0x1.00b1afa5abcbfp-1, -0x1.4f6b2a7609f71p-56},
};

namespace {

// ln 2 x 2^bits = 2 atanh(1/3) 2^bits = 2 sum 2^bits / ((2i + 1) 3^(2i+1)),
// each division rounded down: below the true value by at most 2 bits units.
TNatural Ln2(int bits) {
  // The first term of the series, 2^bits / 3, rounded down. Each pass divides the running power by
  // 9, so pass i holds 2^bits / 3^(2i+1). With bits = 320, the power drops to zero after roughly
  // 320 / log2(9), about 101 passes.
  TNatural power = DivideSmall(PowerOfTwo(bits), 3);
  TNatural sum;
  // The loop ends once the power has become empty, that is zero after the repeated truncating
  // divisions. The sum starts empty, as zero.
  for (std::uint32_t i = 0; !power.empty(); ++i) {
    // Adds the term power / (2i + 1). Each truncation in this line and the next leaves the sum a
    // little below the true value, never above it.
    sum = Add(sum, DivideSmall(power, 2 * i + 1));
    power = DivideSmall(power, 9);
  }
  // Doubling turns 2 atanh(1/3) into ln 2 and doubles the error bound along with it.
  return Add(sum, sum);
}

// e^-r x 2^bits for r = R 2^-bits in about [0, ln 2], by its Taylor series;
// each term rounded down, so the error is at most 4 units a term.
TNatural ExpMinus(const TNatural& r, int bits, int& terms) {
  // Starts from 1 in fixed point with `bits` fraction bits. `even` holds the terms with positive
  // sign, beginning with this 1, and `odd` the negative ones.
  TNatural term = PowerOfTwo(bits);
  TNatural even = term;
  TNatural odd;
  terms = 0;
  // Each pass turns r^(i-1)/(i-1)! into r^i/i!. It multiplies by r, shifts right by `bits` to
  // return to the fixed-point scale, then divides by i. The loop stops when truncation makes the
  // term zero.
  for (std::uint32_t i = 1; !term.empty(); ++i) {
    term = DivideSmall(ShiftRight(Multiply(term, r), bits), i);
    // Keeping the positive terms (even i) and the negative terms (odd i) in separate sums means
    // every intermediate stays a natural number. The alternating series needs only one subtraction
    // at the end.
    if (i % 2 == 0) {
      even = Add(even, term);
    } else {
      odd = Add(odd, term);
    }
    // Counts every pass, including the last one that produced a zero term. Careful uses this count
    // in its error budget at four units a term.
    ++terms;
  }
  return Subtract(even, odd);
}

// Beyond this many bits the careful evaluation stops doubling its
// precision and returns its last rounding: never reached, as the logistic
// of a double is never that close to a midpoint.
constexpr int MostBits = 1 << 14;

}  // namespace

// Evaluates with integer fixed-point arithmetic at 320 bits, then checks whether the whole error
// interval rounds to one double. If it does not, it retries at twice the precision.
double Careful(double x) {
  if (std::isnan(x)) return x;
  // 1 - 1 / (1 + e^-40) < 2^-54: below half the gap under 1.0.
  if (x > 40.0) return 1.0;
  if (x < -ZeroBelow) return 0.0;
  // The work is done on |x|, with u = e^-|x|. The sign of x only decides the final quotient:
  // 1/(1+u) for positive x, u/(1+u) for negative x.
  const double a = std::fabs(x);
  // |f(x) - 1/2| < |x| / 4 < 2^-62, inside 1/2's rounding interval.
  if (a < 0x1p-60) return 0.5;
  // Precision runs 320, 640, 1280, and so on. Because 10240 is below MostBits and 20480 is not,
  // there are at most seven passes.
  for (int bits = 320;; bits *= 2) {
    const TNatural fixedA = FixedFromDouble(a, bits);  // exact: a >= 2^-60
    const TNatural ln2 = Ln2(bits);
    // k = floor(a / ln 2) and r = a - k ln 2, with the approximate ln 2.
    auto k = static_cast<std::uint32_t>(a * 1.4426950408889634);
    TNatural multiple = MultiplySmall(ln2, k);
    // Lowers k while k ln 2 exceeds a, so that the subtraction below cannot go negative.
    while (k > 0 && Compare(multiple, fixedA) > 0) {
      --k;
      multiple = Subtract(multiple, ln2);
    }
    TNatural r = Subtract(fixedA, multiple);
    // Raises k until r < ln 2, which keeps r in [0, ln 2) as ExpMinus expects.
    while (Compare(r, ln2) >= 0) {
      ++k;
      r = Subtract(r, ln2);
    }
    int terms = 0;
    const TNatural w = ExpMinus(r, bits, terms);  // e^-a = 2^-k w 2^-bits
    // Units of 2^-bits in w: ln 2's error times k, then the series'.
    const std::uint64_t wError = 2ull * static_cast<std::uint64_t>(bits) * (k + 1) + 4ull * terms + 4;
    // 2^bits (1 + u), where u = 2^-k w 2^-bits. The shift by k rounds down once more, which the
    // margin below absorbs.
    const TNatural denominator = Add(PowerOfTwo(bits), ShiftRight(w, static_cast<int>(k)));
    TNatural quotient;
    int scale = 0;
    if (x > 0) {
      // Dividing 2^(2 bits) by 2^bits (1 + u) leaves f(x) scaled by 2^bits, which the scale of
      // -bits undoes.
      quotient = Divide(PowerOfTwo(2 * bits), denominator);  // 2^bits / (1 + u)
      scale = -bits;
    } else {
      // For negative x the factor 2^-k stays outside the quotient and goes into the scale instead.
      // A result as small as 2^-k therefore still keeps all `bits` of precision in the integer.
      quotient = Divide(ShiftLeft(w, bits), denominator);  // 2^bits 2^k u / (1 + u)
      scale = -bits - static_cast<int>(k);
    }
    // Widens the error of w into bounds on the quotient, measured in the quotient's last unit,
    // with a fixed 16 added for the division's own truncation.
    const TNatural margin = FromUint64(4 * wError + 16);
    // The natural numbers cannot go below zero, so the lower bound is clamped at zero rather than
    // subtracted past it.
    const TNatural low = Compare(quotient, margin) > 0 ? Subtract(quotient, margin) : TNatural{};
    const double lower = RoundToDouble(low, scale);
    const double upper = RoundToDouble(Add(quotient, margin), scale);
    // Rounding is monotone, so when both bounds round to the same double, every value between them
    // does too. That double is the correctly rounded result. At MostBits the last rounding is
    // returned without this check.
    if (lower == upper || bits >= MostBits) return RoundToDouble(quotient, scale);
  }
}

namespace {

// x in [-ZeroBelow, -MainRange): the result is 2^-K (Hi + Lo) / (1 + u)
// with u < 2^-1021, so the quotient is Hi + Lo to far better than the
// evaluation's error. Rounded at the subnormal grid by adding C = 2^(K-1022):
// Hi + Lo + C lies in [C, 2C), whose doubles are 2^(K-1074) apart, which
// 2^-K takes to the subnormal grid. The two-sum keeps the addition's
// rounding single; the inner sums' roundings widen the margin.
double Subnormal(double x) {
  // Evaluates e^-x for this negative x in the main evaluation's scaled form: a power K with a
  // double-double Hi + Lo, which the comment above combines as 2^-K (Hi + Lo).
  const TScaledExp<double> u = ScaledExp<TDefaultMultiply>(-x);
  // A result at or near 2^-1022 or above, on the normal grid, goes to the
  // careful evaluation (x in about [-708.3964, -708.39]).
  if (u.K <= 1021 || (u.K == 1022 && u.Hi > 1.0 - 0x1p-30)) return Careful(x);
  // An exponent field of K + 1 gives 2^(K+1-1023) = 2^(K-1022). For K = 1050, c is 2^28.
  const double c = BitCast<double>((u.K + 1) << 52);  // 2^(K - 1022)
  // Adds Hi into the range [C, 2C) so that rounding the sum rounds Hi + Lo at the grid that 2^-K
  // turns into the subnormal one.
  const double sum = c + u.Hi;
  const double back = sum - c;
  // The two-sum error term: sum + sumLo equals c + Hi exactly. This keeps the addition's rounding
  // to the single one at 809 and 810.
  const double sumLo = (c - (sum - back)) + (u.Hi - back);
  // Hi times ErrorBound covers the error of the exponential. The 2^-100 share of the sum covers
  // the roundings of the inner sums at 809 and 810.
  const double margin = u.Hi * ErrorBound + sum * 0x1p-100;
  const double lower = sum + (sumLo + (u.Lo - margin));
  const double upper = sum + (sumLo + (u.Lo + margin));
  // If the two ends of the interval round to different doubles, the rounding is undecided, and the
  // integer evaluation takes over.
  if (lower != upper) return Careful(x);
  // (lower - C) is exact; 2^-K in two exact steps, as 2^-K may be below
  // the least double.
  const double down1 = BitCast<double>((1023 - (u.K - 600)) << 52);
  return (lower - c) * down1 * 0x1p-600;
}

}  // namespace

// Dispatches the values the main evaluation does not handle. The order of the checks matters: NaN
// first, because every comparison with NaN is false. Then saturation, then exact zero, then the
// band [-ZeroBelow, -MainRange) of subnormal results. Everything left goes to Careful.
double Outside(double x) {
  if (std::isnan(x)) return x;
  if (x > MainRange) return 1.0;
  if (x < -ZeroBelow) return 0.0;
  // This check comes after the -ZeroBelow test, so only the band between the two thresholds
  // reaches Subnormal.
  if (x < -MainRange) return Subnormal(x);
  // Values inside the main range reach here, and Careful settles each one with exact arithmetic.
  return Careful(x);
}

}  // namespace logistic

}  // namespace lumivex
