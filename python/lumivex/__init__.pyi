from ._lumivex import (
    BAM as BAM,
    Adaline as Adaline,
    BAMSystem as BAMSystem,
    Backprop as Backprop,
    Error as Error,
    Network as Network,
    PatternSet as PatternSet,
    SelfOrganizingMap as SelfOrganizingMap,
    TrainingResult as TrainingResult,
    info as info,
    load as load,
    seed as seed,
)
