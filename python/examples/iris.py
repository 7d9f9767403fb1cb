"""Iris with Lumivex from scikit-learn: the cross-validated accuracy of a
backpropagation classifier in a pipeline, and a self-organizing map of the
flowers drawn with matplotlib.

    python iris.py [picture.png]
"""
import sys

import matplotlib

matplotlib.use("Agg")  # draws into a file; no display needed
import matplotlib.pyplot as plt
import numpy as np
from sklearn.datasets import load_iris
from sklearn.model_selection import StratifiedKFold, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler, StandardScaler

from lumivex.sklearn import BackpropClassifier, SelfOrganizingMap

iris = load_iris()
X, y = iris.data, iris.target

model = make_pipeline(StandardScaler(), BackpropClassifier(hidden_layer_sizes=(6,), max_epochs=300,
                                                           random_state=0))
folds = StratifiedKFold(n_splits=5, shuffle=True, random_state=0)
scores = cross_val_score(model, X, y, cv=folds)
print("accuracy per fold:", " ".join(f"{s:.3f}" for s in scores))
print(f"mean {scores.mean():.3f}, standard deviation {scores.std():.3f}")

mapping = make_pipeline(MinMaxScaler(), SelfOrganizingMap(rows=8, columns=8, epochs=200, random_state=0))
mapping.fit(X)
som = mapping[-1]
print(f"map 8x8: quantization error {som.quantization_error_:.4f}, "
      f"topographic error {som.topographic_error_:.4f}")

figure, axes = plt.subplots(figsize=(7, 5))
shading = axes.imshow(som.network_.u_matrix(), cmap="Greys", origin="upper")
figure.colorbar(shading, ax=axes, label="mean distance to the neighbours (U-matrix)")
winners = som.network_.winners(mapping[0].transform(X))
jitter = np.random.default_rng(0).uniform(-0.3, 0.3, winners.shape)
for k, (name, color) in enumerate(zip(iris.target_names, ["tab:red", "tab:blue", "tab:green"])):
    at = winners[y == k] + jitter[y == k]
    axes.scatter(at[:, 1], at[:, 0], s=14, color=color, label=name)
axes.set_title("Iris on an 8x8 self-organizing map")
axes.set_xlabel("column")
axes.set_ylabel("row")
axes.legend(loc="upper right", bbox_to_anchor=(-0.12, 1.0), fontsize="small")
figure.tight_layout()
picture = sys.argv[1] if len(sys.argv) > 1 else "iris-map.png"
figure.savefig(picture, dpi=100)
print("picture:", picture)
